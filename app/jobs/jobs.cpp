#include "app/jobs/jobs.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "app/events/events.hpp"

namespace tovik {

Jobs::Jobs(JobsEnvironment environment, uint64_t parallel)
    : environment_(std::move(environment)),
      semaphore_(std::make_shared<CountingSemaphore>(parallel, *environment_.runner)),
      // The first unforced request after start-up is sent.
      last_event_(environment_.clock->monotonic_now() - std::chrono::seconds(1)) {}

std::shared_ptr<Jobs> create_jobs(JobsEnvironment environment, uint64_t parallel) {
  return std::make_shared<Jobs>(std::move(environment), parallel);
}

uint64_t Jobs::now_millis() const {
  return unix_millis(environment_.clock->wall_now());
}

Jobs::Entry Jobs::make_entry(Job job) {
  Entry entry;
  entry.item_texts.resize(job.items.size());
  entry.job = std::move(job);
  for (size_t i = 0; i < entry.job.items.size(); ++i)
    rewrite_item(entry, i);
  return entry;
}

void Jobs::rewrite_item(Entry& entry, size_t index) {
  auto written = job_item_json(entry.job.items[index]);
  entry.item_texts[index] = written ? std::move(*written) : std::string();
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
    history_.push_front(std::move(entry));
    while (history_.size() > kHistoryLimit) {
      uint64_t evicted = history_.back().job.id;
      history_.pop_back();
      std::lock_guard tokens(token_mutex_);
      tokens_.erase(evicted);
    }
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
  {
    std::lock_guard lock(history_mutex_);
    auto entry = std::find_if(history_.begin(), history_.end(),
                              [id](const Entry& e) { return e.job.id == id; });
    if (entry != history_.end()) {
      Job& job = entry->job;
      if (index < job.items.size()) {
        change(job.items[index]);
        rewrite_item(*entry, index);
      }
      if (!job.finished && !has_open_item(job)) job.finished = now_millis();
    }
  }
  emit_jobs(forced);
}

void Jobs::emit_jobs(bool forced) {
  {
    std::lock_guard lock(event_mutex_);
    auto now = environment_.clock->monotonic_now();
    if (!forced) {
      auto elapsed = now - last_event_;
      if (elapsed < kEventSpacing) return;  // a negative difference included
    }
    last_event_ = now;
  }
  {
    std::lock_guard lock(outbox_mutex_);
    send_requested_ = true;
    // The thread sending now will take another copy that holds this change.
    if (sending_) return;
    sending_ = true;
  }
  send_jobs();
}

// Sends one copy; when more requests came in meanwhile, the next copy is sent from the
// runner, so that an item task never stays here on behalf of others.
void Jobs::send_jobs() {
  {
    std::lock_guard lock(outbox_mutex_);
    send_requested_ = false;
  }
  if (auto text = jobs_json()) {
    environment_.host->emit_to_all(kJobsEvent, *text);
  }
  {
    std::lock_guard lock(outbox_mutex_);
    if (!send_requested_) {
      sending_ = false;
      return;
    }
  }
  environment_.runner->post([self = shared_from_this()] { self->send_jobs(); });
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
  size_t size = 2;
  for (const Entry& entry : history_) {
    size += 160;
    for (const std::string& text : entry.item_texts) {
      if (text.empty()) return fail(CoreError::message("path contains invalid UTF-8 characters"));
      size += text.size() + 1;
    }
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

void Jobs::cancel_jobs(std::optional<uint64_t> id) {
  std::lock_guard lock(token_mutex_);
  if (id) {
    if (auto token = tokens_.find(*id); token != tokens_.end()) token->second.request_stop();
    return;
  }
  for (auto& [job_id, token] : tokens_)
    token.request_stop();
}

void Jobs::clear_finished_jobs() {
  std::vector<uint64_t> removed;
  {
    std::lock_guard lock(history_mutex_);
    std::deque<Entry> kept;
    for (auto& entry : history_) {
      if (has_open_item(entry.job)) {
        kept.push_back(std::move(entry));
      } else {
        removed.push_back(entry.job.id);
      }
    }
    history_.swap(kept);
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
  auto next = std::make_shared<CountingSemaphore>(n, *environment_.runner);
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
  return std::any_of(history_.begin(), history_.end(),
                     [](const Entry& entry) { return has_open_item(entry.job); });
}

}  // namespace tovik
