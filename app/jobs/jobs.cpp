#include "app/jobs/jobs.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <utility>

#include "app/events/events.hpp"

namespace tovik {

Jobs::Jobs(JobsEnvironment environment, uint64_t parallel)
    : environment_(std::move(environment)),
      hand_off_(*environment_.runner),
      semaphore_(std::make_shared<CountingSemaphore>(parallel, hand_off_)),
      // The first unforced request after start-up is sent.
      last_event_((environment_.clock->monotonic_now() - std::chrono::seconds(1))
                      .time_since_epoch()
                      .count()) {}

std::shared_ptr<Jobs> create_jobs(JobsEnvironment environment, uint64_t parallel) {
  return std::make_shared<Jobs>(std::move(environment), parallel);
}

uint64_t Jobs::now_millis() const {
  return unix_millis(environment_.clock->wall_now());
}

Jobs::Entry Jobs::make_entry(Job job) {
  Entry entry;
  entry.item_texts.resize(job.items.size());
  entry.item_changed.resize(job.items.size());
  entry.job = std::move(job);
  for (size_t i = 0; i < entry.job.items.size(); ++i) {
    if (is_open(entry.job.items[i].status)) ++entry.open_items;
    if (!write_item_json(entry.job.items[i], entry.item_texts[i])) ++entry.unwritable;
  }
  return entry;
}

void Jobs::rewrite_item(Entry& entry, size_t index) {
  std::string& text = entry.item_texts[index];
  const bool was_unwritable = text.empty();
  (void)write_item_json(entry.job.items[index], text);
  if (was_unwritable != text.empty()) {
    if (text.empty()) {
      ++entry.unwritable;
      ++unwritable_;
    } else {
      --entry.unwritable;
      --unwritable_;
    }
  }
  entry.changed = true;
  if (!entry.item_changed[index]) {
    entry.item_changed[index] = true;
    entry.changed_items.push_back(index);
  }
}

void Jobs::drop_entry_locked(const Entry& entry) {
  unwritable_ -= entry.unwritable;
  // A job the interface has not seen yet needs no removal.
  if (!entry.added) removed_.push_back(entry.job.id);
}

void Jobs::evict_oldest_locked() {
  const Entry& oldest = history_.back();
  const uint64_t id = oldest.job.id;
  const bool working = oldest.open_items > 0;
  if (working) {
    Evicted& kept = evicted_[id];
    kept.open_items = oldest.open_items;
    kept.statuses.reserve(oldest.job.items.size());
    for (const JobItem& item : oldest.job.items)
      kept.statuses.push_back(item.status);
  }
  drop_entry_locked(oldest);
  history_.pop_back();
  std::lock_guard tokens(token_mutex_);
  auto token = tokens_.extract(id);
  // Out of reach of a cancel by id, but not of a quit, which must end every item still working.
  if (working && token) evicted_tokens_.insert(std::move(token));
}

void Jobs::update_evicted_locked(uint64_t id, size_t index, const ItemChange& change) {
  auto evicted = evicted_.find(id);
  if (evicted == evicted_.end()) return;
  Evicted& kept = evicted->second;
  if (index < kept.statuses.size()) {
    JobItem item;
    item.status = kept.statuses[index];
    const bool was_open = is_open(item.status);
    change(item);
    if (was_open != is_open(item.status)) was_open ? --kept.open_items : ++kept.open_items;
    kept.statuses[index] = item.status;
  }
  if (kept.open_items > 0) return;
  evicted_.erase(evicted);
  std::lock_guard tokens(token_mutex_);
  evicted_tokens_.erase(id);
}

Jobs::Started Jobs::start_job(std::string title, std::string kind, std::vector<JobItem> items) {
  const uint64_t id = next_id_.fetch_add(1);
  std::stop_source token;
  {
    std::lock_guard lock(token_mutex_);
    tokens_.insert_or_assign(id, token);
  }
  Job job;
  job.id = id;
  job.title = std::move(title);
  job.kind = std::move(kind);
  job.items = std::move(items);
  job.started = now_millis();
  // The items' texts are written before the lock is taken.
  Entry entry = make_entry(std::move(job));
  {
    std::lock_guard lock(history_mutex_);
    unwritable_ += entry.unwritable;
    history_.push_front(std::move(entry));
    while (history_.size() > kHistoryLimit)
      evict_oldest_locked();
  }
  Host& host = *environment_.host;
  if (environment_.settings->island() && host.has_window(kIslandWindow)) {
    auto shared_host = environment_.host;
    (void)host.post_to_main([shared_host] { shared_host->place_island(); });
  }
  emit_jobs(true);
  return {id, std::move(token)};
}

void Jobs::update_item(uint64_t id, size_t index, const ItemChange& change, bool forced) {
  const bool due = event_due(forced);
  // Taken with the change, under the same hold of the history lock, when this thread sends.
  std::optional<Result<std::string>> text;
  {
    std::lock_guard lock(history_mutex_);
    auto entry = std::find_if(history_.begin(), history_.end(),
                              [id](const Entry& e) { return e.job.id == id; });
    if (entry != history_.end()) {
      Job& job = entry->job;
      if (index < job.items.size()) {
        JobItem& item = job.items[index];
        const bool was_open = is_open(item.status);
        change(item);
        if (was_open != is_open(item.status)) was_open ? --entry->open_items : ++entry->open_items;
        rewrite_item(*entry, index);
      }
      if (!job.finished && entry->open_items == 0) {
        job.finished = now_millis();
        entry->changed = true;
      }
    } else {
      update_evicted_locked(id, index, change);
    }
    if (due && claim_sending()) text = take_event_json_locked();
  }
  if (text) deliver(std::move(*text));
}

void Jobs::emit_jobs(bool forced) {
  if (event_due(forced) && claim_sending()) deliver(take_event_json());
}

bool Jobs::event_due(bool forced) {
  const auto now = environment_.clock->monotonic_now().time_since_epoch().count();
  if (forced) {
    last_event_.store(now);
    return true;
  }
  // As if under one lock: a request that loses the exchange compares against the newer time.
  auto last = last_event_.load();
  do {
    // A negative difference included.
    if (std::chrono::steady_clock::duration(now - last) < kEventSpacing) return false;
  } while (!last_event_.compare_exchange_weak(last, now));
  return true;
}

bool Jobs::claim_sending() {
  // The thread sending now will take another copy that holds this change.
  if ((outbox_.fetch_or(kSendRequested | kSending) & kSending) != 0) return false;
  outbox_.fetch_and(static_cast<uint8_t>(~kSendRequested));
  return true;
}

// Sends one copy; when more requests came in meanwhile, the next copy is sent from the
// runner, so that an item task never stays here on behalf of others.
void Jobs::deliver(Result<std::string> text) {
  if (text) environment_.host->emit_to_all(kJobsEvent, *text);
  uint8_t alone = kSending;
  if (outbox_.compare_exchange_strong(alone, 0)) return;
  hand_off_.post([self = shared_from_this()] {
    self->outbox_.fetch_and(static_cast<uint8_t>(~kSendRequested));
    self->deliver(self->take_event_json());
  });
}

std::vector<Job> Jobs::snapshot_jobs() const {
  std::lock_guard lock(history_mutex_);
  std::vector<Job> jobs;
  jobs.reserve(history_.size());
  for (const Entry& entry : history_)
    jobs.push_back(entry.job);
  return jobs;
}

Result<std::string> Jobs::jobs_json() const {
  std::lock_guard lock(history_mutex_);
  return whole_json_locked();
}

Result<std::string> Jobs::whole_json_locked() const {
  if (unwritable_ > 0) return fail(CoreError::message("path contains invalid UTF-8 characters"));
  size_t size = 2;
  for (const Entry& entry : history_) {
    size += 160;
    for (const std::string& text : entry.item_texts)
      size += text.size() + 1;
  }
  std::string out;
  out.reserve(size);
  out += '[';
  for (size_t j = 0; j < history_.size(); ++j) {
    if (j > 0) out += ',';
    if (auto appended = append_job_json(out, history_[j].job, history_[j].item_texts); !appended) {
      return fail(appended.error());
    }
  }
  out += ']';
  return out;
}

Result<std::string> Jobs::page_jobs_json() {
  {
    std::lock_guard lock(history_mutex_);
    whole_list_next_ = true;
  }
  return jobs_json();
}

namespace {

// A whole number written straight into the text, with no string of its own on the way.
void append_digits(std::string& out, uint64_t value) {
  char digits[20];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

Result<std::string> Jobs::changes_json_locked() const {
  if (unwritable_ > 0) return fail(CoreError::message("path contains invalid UTF-8 characters"));
  // Sized first: an event is written at every item's start and end.
  size_t size = 64 + 21 * removed_.size();
  for (const Entry& entry : history_) {
    if (entry.added) {
      size += 160;
      for (const std::string& text : entry.item_texts)
        size += text.size() + 1;
    } else if (entry.changed) {
      size += 80;
      for (size_t index : entry.changed_items)
        size += entry.item_texts[index].size() + 24;
    }
  }
  std::string out;
  out.reserve(size);
  out += "{\"removed\":[";
  for (size_t i = 0; i < removed_.size(); ++i) {
    if (i > 0) out += ',';
    append_digits(out, removed_[i]);
  }
  out += "],\"added\":[";
  bool first = true;
  for (const Entry& entry : history_) {
    if (!entry.added) continue;
    if (!first) out += ',';
    first = false;
    if (auto appended = append_job_json(out, entry.job, entry.item_texts); !appended) {
      return fail(appended.error());
    }
  }
  out += "],\"updated\":[";
  first = true;
  for (const Entry& entry : history_) {
    if (entry.added || !entry.changed) continue;
    if (!first) out += ',';
    first = false;
    out += "{\"id\":";
    append_digits(out, entry.job.id);
    out += ",\"finished\":";
    if (entry.job.finished) {
      append_digits(out, *entry.job.finished);
    } else {
      out += "null";
    }
    out += ",\"items\":[";
    for (size_t i = 0; i < entry.changed_items.size(); ++i) {
      if (i > 0) out += ',';
      const size_t index = entry.changed_items[i];
      out += '[';
      append_digits(out, index);
      out += ',';
      out += entry.item_texts[index];
      out += ']';
    }
    out += "]}";
  }
  out += "]}";
  return out;
}

void Jobs::mark_sent_locked() {
  removed_.clear();
  whole_list_next_ = false;
  for (Entry& entry : history_) {
    entry.added = false;
    if (!entry.changed) continue;
    entry.changed = false;
    for (size_t index : entry.changed_items)
      entry.item_changed[index] = false;
    entry.changed_items.clear();
  }
}

Result<std::string> Jobs::take_event_json() {
  std::lock_guard lock(history_mutex_);
  return take_event_json_locked();
}

Result<std::string> Jobs::take_event_json_locked() {
  Result<std::string> text = whole_list_next_ ? whole_json_locked() : changes_json_locked();
  if (text) {
    mark_sent_locked();
  } else {
    // What is not sent now goes out with the next whole list.
    whole_list_next_ = true;
  }
  return text;
}

void Jobs::cancel_jobs(std::optional<uint64_t> id) {
  std::lock_guard lock(token_mutex_);
  if (id) {
    if (auto token = tokens_.find(*id); token != tokens_.end()) token->second.request_stop();
    return;
  }
  for (auto& [job_id, token] : tokens_)
    token.request_stop();
  for (auto& [job_id, token] : evicted_tokens_)
    token.request_stop();
}

void Jobs::clear_finished_jobs() {
  std::vector<uint64_t> removed;
  {
    std::lock_guard lock(history_mutex_);
    std::deque<Entry> kept;
    for (auto& entry : history_) {
      if (entry.open_items > 0) {
        kept.push_back(std::move(entry));
      } else {
        removed.push_back(entry.job.id);
        drop_entry_locked(entry);
      }
    }
    history_.swap(kept);
    // A clear is rare and may remove many jobs: the page gets the whole list.
    whole_list_next_ = true;
  }
  {
    // Only the tokens of the jobs removed here: a token stored for a job that is being started
    // and not yet in the history must stay.
    std::lock_guard lock(token_mutex_);
    for (uint64_t id : removed)
      tokens_.erase(id);
  }
  emit_jobs(true);
}

void Jobs::set_parallel(uint64_t n) {
  auto next = std::make_shared<CountingSemaphore>(n, hand_off_);
  std::shared_ptr<CountingSemaphore> old;
  {
    std::lock_guard lock(semaphore_mutex_);
    old = std::exchange(semaphore_, std::move(next));
  }
  // `old` goes here, outside the lock; items holding it keep it alive.
}

std::shared_ptr<CountingSemaphore> Jobs::current_semaphore() const {
  std::lock_guard lock(semaphore_mutex_);
  return semaphore_;
}

bool Jobs::has_open_items() const {
  std::lock_guard lock(history_mutex_);
  if (!evicted_.empty()) return true;
  return std::any_of(history_.begin(), history_.end(),
                     [](const Entry& entry) { return entry.open_items > 0; });
}

}  // namespace tovik
