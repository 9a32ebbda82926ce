// Jobs: the job registry of the running program.
//
// It keeps the jobs of this run (newest first, at most 60), hands out job ids and cancellation
// tokens, holds the semaphore that limits how many items work at once, and tells the interface
// about every change through the "jobs" event to every window. Nothing of it is stored: the
// history starts empty at every start.
//
// The event carries either the whole job list (a JSON array, as the `jobs` command answers it)
// or only what changed since the event before it, so that a job of thousands of items does not
// send every item after each item's start and end. The change form is one object:
//
//   {"removed":[id,...],"added":[job,...],"updated":[{"id":id,"finished":ms|null,
//     "items":[[index,item],...]},...]}
//
// A page applies it to the list it holds: the removed jobs go, each updated job takes its
// finished time and the listed items, and the added jobs (newest first) go in front. Every
// window receives every event, in order, so a page that holds a whole list stays equal to the
// history. A page that has just opened asks for the list with the `jobs` command instead; since
// changes already on their way may arrive after that answer, the event after such a request is
// always the whole list again (`page_jobs_json`), and so is the registry's first event and every
// clear.
//
// Sending: starts, item state changes and clears always send ("forced"); progress ("unforced")
// is thinned to one event per 90 ms of the monotonic clock for the whole registry, and a dropped
// request is not sent later (its change goes with the next event). What an event carries is
// assembled under the history lock from each item's kept text and handed to the host outside
// every registry lock. Events leave one at a time and each carries what changed up to a moment
// after the one before it, so the interface never receives an older state after a newer one: a
// request made while another thread is sending is folded into that sender's next event.
//
// Locks: history, tokens, semaphore, each short; the token lock may be taken inside the history
// lock, no other two are ever held together (checked in debug builds), and the settings lock only
// after the history lock is released. The last event's time and who is sending are atomics, since
// every item's start and end touches them. One registry per process, shared
// (std::shared_ptr) by the state and by every item task; all operations are safe on any thread
// and never wait for work to finish.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/host/host.hpp"
#include "app/jobs/hand_off_runner.hpp"
#include "app/jobs/item_work.hpp"
#include "app/jobs/job.hpp"
#include "app/jobs/job_clock.hpp"
#include "app/settings/current_settings.hpp"
#include "app/sync/counting_semaphore.hpp"
#include "app/sync/ranked_mutex.hpp"
#include "app/sync/task_runner.hpp"

namespace tovik {

// What the registry and its item tasks work with. The runner must outlive the registry and
// every task posted to it; the rest is shared.
struct JobsEnvironment {
  std::shared_ptr<Host> host;
  std::shared_ptr<const CurrentSettings> settings;
  TaskRunner* runner = nullptr;
  std::shared_ptr<ItemWork> work;
  std::shared_ptr<const JobClock> clock = system_job_clock();
};

class Jobs : public std::enable_shared_from_this<Jobs> {
 public:
  static constexpr size_t kHistoryLimit = 60;
  static constexpr std::chrono::nanoseconds kEventSpacing = std::chrono::milliseconds(90);

  struct Started {
    uint64_t id;
    // Another handle on the token the registry keeps for the job.
    std::stop_source token;
  };
  using ItemChange = std::function<void(JobItem&)>;

  // Use create_jobs.
  Jobs(JobsEnvironment environment, uint64_t parallel);

  // Registers a job whose items are all queued, shows the island when the setting is on and the
  // window exists, and sends the list. The 61st job evicts the oldest, whose token is dropped
  // (not cancelled): its tasks go on, and no cancel by id reaches them any more; a cancel of
  // everything still does, and its open items still count as open, until they end.
  Started start_job(std::string title, std::string kind, std::vector<JobItem> items);

  // Applies `change` to one item (nothing when the job or the index is unknown), stamps the
  // job's finished time the first time no item is open, and sends the list.
  void update_item(uint64_t id, size_t index, const ItemChange& change, bool forced);

  void emit_jobs(bool forced);

  // A copy of the history, newest first.
  std::vector<Job> snapshot_jobs() const;
  // The history as the job list's JSON text (what `serialize_jobs` gives for the snapshot),
  // assembled under the history lock from each item's kept text.
  Result<std::string> jobs_json() const;
  // The same, for a page that asks for the whole list: the next event is the whole list too.
  Result<std::string> page_jobs_json();

  // Cancels one job's token (when the registry still holds it) or every token, those of evicted
  // jobs still working included. Sends nothing: each item's end does.
  void cancel_jobs(std::optional<uint64_t> id);

  // Removes every job without an open item, drops their tokens and sends the list.
  void clear_finished_jobs();

  // Installs a semaphore of max(1, n) permits for jobs started from now on; items given the old
  // one keep it, so for a while both limits are in force.
  void set_parallel(uint64_t n);
  std::shared_ptr<CountingSemaphore> current_semaphore() const;

  // Whether any item is queued or running, of a job in the history or of one evicted from it
  // (the exit check).
  bool has_open_items() const;

  const JobsEnvironment& environment() const { return environment_; }

 private:
  // Whether a request is sent: a forced one always, an unforced one when the last event is at
  // least kEventSpacing old (it then counts as the last).
  bool event_due(bool forced);
  // Makes this thread the sender; false when another is sending, which then sends this change.
  bool claim_sending();
  // The sender's part: sends the text and stays the sender while requests came in meanwhile,
  // sending their copy from the runner.
  void deliver(Result<std::string> text);
  // What the next event carries, taken under the history lock: the whole list or the changes.
  // Clears what it took as sent. Fails when the list cannot be written.
  Result<std::string> take_event_json();
  Result<std::string> take_event_json_locked();
  uint64_t now_millis() const;

  const JobsEnvironment environment_;
  // What the semaphores and the deferred sending post to: the environment's runner, except what
  // an ending item posts, which its own thread runs next.
  HandOffRunner hand_off_;
  std::atomic<uint64_t> next_id_{1};

  // A job with the JSON text of each of its items, rewritten when the item changes, so that
  // sending the list does not write every item again, and what changed since the last event.
  struct Entry {
    Job job;
    // An empty text stands for an item that cannot be written (a path that is not text).
    std::vector<std::string> item_texts;
    size_t unwritable = 0;
    // The items queued or running, so that an item's change need not look at every item.
    size_t open_items = 0;
    // Not sent yet: the next event carries the whole job.
    bool added = true;
    // The finished time or some item changed since the last event.
    bool changed = false;
    // The items changed since the last event, each once.
    std::vector<size_t> changed_items;
    std::vector<bool> item_changed;
  };
  static Entry make_entry(Job job);
  void rewrite_item(Entry& entry, size_t index);
  void drop_entry_locked(const Entry& entry);
  void evict_oldest_locked();
  // An item change of a job no longer in the history: only its status is kept.
  void update_evicted_locked(uint64_t id, size_t index, const ItemChange& change);
  Result<std::string> whole_json_locked() const;
  Result<std::string> changes_json_locked() const;
  void mark_sent_locked();

  mutable RankedMutex history_mutex_{LockRank::job_history};
  std::deque<Entry> history_;
  // Items in the history that cannot be written: while there is one, nothing is sent.
  size_t unwritable_ = 0;
  // Jobs removed since the last event.
  std::vector<uint64_t> removed_;
  // The next event carries the whole list.
  bool whole_list_next_ = true;

  // Jobs evicted while some of their items were open: each item's status, and how many are
  // still open. A job goes once none is.
  struct Evicted {
    std::vector<JobStatus> statuses;
    size_t open_items = 0;
  };
  std::map<uint64_t, Evicted> evicted_;

  mutable RankedMutex token_mutex_{LockRank::job_tokens};
  std::map<uint64_t, std::stop_source> tokens_;
  // The tokens of the jobs in `evicted_`, for a cancel of everything (a quit) alone.
  std::map<uint64_t, std::stop_source> evicted_tokens_;

  mutable RankedMutex semaphore_mutex_{LockRank::job_semaphore};
  std::shared_ptr<CountingSemaphore> semaphore_;

  // When the last event was sent, on the monotonic clock (its ticks); an atomic, since every
  // item's start and end sets it.
  std::atomic<std::chrono::steady_clock::rep> last_event_;

  // A thread is sending (kSending), and a request came after it took its copy (kSendRequested).
  static constexpr uint8_t kSending = 1;
  static constexpr uint8_t kSendRequested = 2;
  std::atomic<uint8_t> outbox_{0};
};

// The registry, with `parallel` permits (0 works as 1).
std::shared_ptr<Jobs> create_jobs(JobsEnvironment environment, uint64_t parallel);

}  // namespace tovik
