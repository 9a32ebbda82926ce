#include "core/files/internal/parallel_packer.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "core/base/paths.hpp"

namespace tovik::files_internal {

namespace {

// Entries up to this size are deflated apart; larger ones are streamed in their turn, on one core.
constexpr uint64_t kApartBytes = 8 * kZipBlockBytes;
// How many bytes of files deflated apart may wait at once to be written (the entry next in line
// is always let through).
constexpr uint64_t kWindowBytes = 64 * kZipBlockBytes;
// Deflate costs about this many multiply-adds a byte at level 6, for the executor's scale.
constexpr double kDeflateCostPerByte = 40.0;

class ParallelPacker {
 public:
  ParallelPacker(ZipWriter& writer, std::span<const PlannedEntry> entries,
                 const TaskContext& context, const ZipLimits& limits, double n)
      : writer_(writer),
        entries_(entries),
        context_(context),
        limits_(limits),
        n_(n),
        finished_(entries.size()) {}

  Result<void> run() {
    uint64_t bytes = 0;
    for (const auto& e : entries_)
      bytes += e.size;
    const size_t parallel =
        parallelism_for(context_.executor(), static_cast<double>(bytes) * kDeflateCostPerByte);
    auto ran = context_.run_jobs(entries_.size(), parallel, [this](size_t i) { pack(i); });
    if (failure_) return fail(std::move(*failure_));
    return ran;
  }

 private:
  void pack(size_t i) {
    try {
      if (entries_[i].size > kApartBytes) {
        stream(i);
      } else {
        deflate_apart(i);
      }
    } catch (const std::bad_alloc&) {
      std::unique_lock hold(lock_);
      fail_at(i, out_of_memory());
    }
  }

  // Set once entry `i` can no longer be written: an earlier one failed.
  bool abandoned(size_t i) const { return first_failed_.load(std::memory_order_relaxed) < i; }

  void deflate_apart(size_t i) {
    const PlannedEntry& e = entries_[i];
    {
      std::unique_lock hold(lock_);
      changed_.wait(hold, [&] {
        return abandoned(i) || i == head_ || waiting_bytes_ + e.size <= kWindowBytes;
      });
      if (abandoned(i)) return;
      waiting_bytes_ += e.size;
    }
    auto deflated =
        deflate_entry(*e.path, limits_, [&] { return context_.cancelled() || abandoned(i); });
    std::unique_lock hold(lock_);
    if (!deflated) {
      waiting_bytes_ -= e.size;
      fail_at(i, std::move(deflated).error());
      return;
    }
    finished_[i] = std::move(*deflated);
    if (!writing_) write_finished(hold);
  }

  void stream(size_t i) {
    const PlannedEntry& e = entries_[i];
    std::unique_lock hold(lock_);
    changed_.wait(hold, [&] { return abandoned(i) || (i == head_ && !writing_); });
    if (abandoned(i)) return;
    writing_ = true;
    hold.unlock();
    auto packed = writer_.pack(*e.path, e.name, context_, limits_, begin_of(e), 1.0 / n_);
    if (packed) context_.progress(end_of(e));
    hold.lock();
    if (!packed) {
      writing_ = false;
      fail_at(i, std::move(packed).error());
      return;
    }
    ++head_;
    write_finished(hold);
  }

  // Writes the finished entries from the one next in line on; called with the lock held and
  // writing_ false, gives the lock back held with writing_ false.
  void write_finished(std::unique_lock<std::mutex>& hold) {
    writing_ = true;
    while (head_ < entries_.size() && finished_[head_] && !abandoned(head_)) {
      const size_t i = head_;
      DeflatedEntry entry = std::move(*finished_[i]);
      finished_[i].reset();
      hold.unlock();
      const PlannedEntry& e = entries_[i];
      auto written = writer_.write_deflated(e.name, entry, context_, begin_of(e), 1.0 / n_);
      if (written) context_.progress(end_of(e));
      hold.lock();
      waiting_bytes_ -= e.size;
      if (!written) {
        fail_at(i, std::move(written).error());
        break;
      }
      ++head_;
      changed_.notify_all();
    }
    writing_ = false;
    changed_.notify_all();
  }

  // Keeps the failure of the earliest entry; called with the lock held. A failure that names no
  // file of its own (memory to deflate it) is that entry's.
  void fail_at(size_t i, CoreError error) {
    if (i < first_failed_.load(std::memory_order_relaxed)) {
      first_failed_.store(i, std::memory_order_relaxed);
      failure_ = std::move(error).about(FileStep::read, display_name(*entries_[i].path));
    }
    changed_.notify_all();
  }

  double begin_of(const PlannedEntry& e) const { return static_cast<double>(e.k - 1) / n_; }
  double end_of(const PlannedEntry& e) const {
    return std::min(1.0, static_cast<double>(e.k) / n_);
  }

  ZipWriter& writer_;
  std::span<const PlannedEntry> entries_;
  const TaskContext& context_;
  const ZipLimits& limits_;
  const double n_;

  std::mutex lock_;
  std::condition_variable changed_;
  // All under lock_.
  std::vector<std::optional<DeflatedEntry>> finished_;
  size_t head_ = 0;
  bool writing_ = false;
  // The sizes of the entries deflating or deflated and not yet written.
  uint64_t waiting_bytes_ = 0;
  std::optional<CoreError> failure_;
  // Written under lock_, read anywhere.
  std::atomic<size_t> first_failed_{std::numeric_limits<size_t>::max()};
};

}  // namespace

Result<void> pack_entries(ZipWriter& writer, std::span<const PlannedEntry> entries,
                          const TaskContext& context, const ZipLimits& limits, double n) {
  return ParallelPacker(writer, entries, context, limits, n).run();
}

}  // namespace tovik::files_internal
