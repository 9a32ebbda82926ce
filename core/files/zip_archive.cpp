#include "core/files/zip_archive.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <minizip/zip.h>
#include <zlib.h>

#include "core/base/input_file.hpp"
#include "core/base/output_file.hpp"
#include "core/base/paths.hpp"
#include "core/files/internal/file_io.hpp"
#include "core/files/output_names.hpp"

namespace tovik {

namespace fs = std::filesystem;
using files_internal::PathKind;

namespace {

constexpr size_t kBlockBytes = 1024 * 1024;
// Entries up to this size are deflated apart, on any thread, into memory, and written whole in
// their turn; larger ones are streamed into the archive block by block in their turn, on one core.
constexpr uint64_t kApartBytes = 8 * kBlockBytes;
// How many bytes of files deflated apart may wait at once to be written: the memory bound of a
// parallel run (the entry next in line is always let through).
constexpr uint64_t kWindowBytes = 64 * kBlockBytes;
// Deflate costs about this many multiply-adds a byte at level 6, for the executor's scale.
constexpr double kDeflateCostPerByte = 40.0;
constexpr size_t kWriteBehindBytes = 1024 * 1024;
constexpr int kDeflateLevel = 6;
constexpr uLong kUtf8NameFlag = 1 << 11;

CoreError entry_too_large(const fs::path& path) {
  return error_from_message(
      fmt::format("{} is 4 GiB or larger, too large for a ZIP archive.", display_name(path)));
}

CoreError archive_too_large() {
  return error_from_message("The ZIP archive would reach 4 GiB, more than a ZIP archive can hold.");
}

CoreError too_many_entries() {
  return error_from_message("A ZIP archive can hold at most 65,535 files.");
}

// The archive file as the ZIP writer sees it: a seekable stream with a write-behind buffer that
// refuses to grow past the size limit and keeps the first system failure for the caller.
class ArchiveSink {
 public:
  ArchiveSink(int fd, uint64_t limit) : fd_(fd), limit_(limit) {}

  zlib_filefunc64_def functions() {
    zlib_filefunc64_def f{};
    f.zopen64_file = [](voidpf opaque, const void*, int) -> voidpf { return opaque; };
    f.zread_file = [](voidpf, voidpf, void*, uLong) -> uLong { return 0; };
    f.zwrite_file = [](voidpf opaque, voidpf, const void* buf, uLong size) -> uLong {
      return static_cast<ArchiveSink*>(opaque)->write(buf, size);
    };
    f.ztell64_file = [](voidpf opaque, voidpf) -> ZPOS64_T {
      return static_cast<ArchiveSink*>(opaque)->pos_;
    };
    f.zseek64_file = [](voidpf opaque, voidpf, ZPOS64_T offset, int origin) -> long {
      return static_cast<ArchiveSink*>(opaque)->seek(offset, origin);
    };
    f.zclose_file = [](voidpf opaque, voidpf) -> int {
      return static_cast<ArchiveSink*>(opaque)->flush() ? 0 : -1;
    };
    f.zerror_file = [](voidpf opaque, voidpf) -> int {
      auto* sink = static_cast<ArchiveSink*>(opaque);
      return sink->error_ || sink->too_large_ ? 1 : 0;
    };
    f.opaque = this;
    return f;
  }

  // From now on nothing reaches the file: the writer is being taken down after a failure.
  void discard() {
    discarding_ = true;
    pending_.clear();
  }

  bool too_large() const { return too_large_; }
  const std::optional<CoreError>& error() const { return error_; }

 private:
  uLong write(const void* buf, uLong size) {
    if (discarding_) return size;
    if (error_ || too_large_) return 0;
    if (pos_ + size > limit_) {
      too_large_ = true;
      return 0;
    }
    if (!pending_.empty() && pos_ != pending_at_ + pending_.size() && !flush()) return 0;
    if (pending_.empty()) pending_at_ = pos_;
    pending_.append(static_cast<const char*>(buf), size);
    pos_ += size;
    end_ = std::max(end_, pos_);
    if (pending_.size() >= kWriteBehindBytes && !flush()) return 0;
    return size;
  }

  long seek(ZPOS64_T offset, int origin) {
    switch (origin) {
      case ZLIB_FILEFUNC_SEEK_SET:
        pos_ = offset;
        return 0;
      case ZLIB_FILEFUNC_SEEK_CUR:
        pos_ += offset;
        return 0;
      case ZLIB_FILEFUNC_SEEK_END:
        pos_ = end_ + offset;
        return 0;
      default:
        return -1;
    }
  }

  bool flush() {
    if (discarding_ || pending_.empty()) return !error_;
    auto written = files_internal::write_all_at(fd_, pending_.data(), pending_.size(), pending_at_);
    pending_.clear();
    if (!written && !error_) error_ = std::move(written).error();
    return !error_;
  }

  int fd_;
  uint64_t limit_;
  uint64_t pos_ = 0;
  uint64_t end_ = 0;
  std::string pending_;
  uint64_t pending_at_ = 0;
  std::optional<CoreError> error_;
  bool too_large_ = false;
  bool discarding_ = false;
};

// A file name may hold a backslash, which extractors on Windows take for a folder step ("..\\x"
// would climb out of the folder extracted to): it becomes "_".
std::string without_backslashes(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '_');
  return name;
}

// The names used so far in one archive, and where the numbering of each repeated name stands:
// numbers are never freed, so the search for a repeated name resumes where it last stopped.
class EntryNames {
 public:
  std::string take(const fs::path& path) {
    std::string name = without_backslashes(display_name(path));
    if (used_.insert(name).second) return name;
    std::string stem = without_backslashes(output_stem(path));
    std::string extension = without_backslashes(files_internal::extension_text(path));
    uint64_t& m = next_[stem + '/' + extension];
    for (m = std::max<uint64_t>(m, 2);; ++m) {
      std::string candidate = fmt::format("{} {}.{}", stem, m, extension);
      if (used_.insert(candidate).second) return candidate;
    }
  }

 private:
  std::unordered_set<std::string> used_;
  std::unordered_map<std::string, uint64_t> next_;
};

std::string writer_fault(int code) {
  switch (code) {
    case ZIP_PARAMERROR:
      return "a wrong parameter";
    case ZIP_BADZIPFILE:
      return "a damaged archive";
    case ZIP_INTERNALERROR:
      return "an internal error";
    default:
      return fmt::format("error {}", code);
  }
}

tm_zip dos_time(const timespec& modified) {
  std::tm local{};
  time_t seconds = modified.tv_sec;
  localtime_r(&seconds, &local);
  // DOS dates run from 1980 to 2107.
  int year = std::clamp(local.tm_year + 1900, 1980, 2107);
  if (year != local.tm_year + 1900) {
    bool early = year == 1980;
    return tm_zip{early ? 0u : 58u, early ? 0u : 59u, early ? 0u : 23u,
                  early ? 1u : 31u, early ? 0u : 11u, static_cast<uInt>(year)};
  }
  return tm_zip{static_cast<uInt>(local.tm_sec),  static_cast<uInt>(local.tm_min),
                static_cast<uInt>(local.tm_hour), static_cast<uInt>(local.tm_mday),
                static_cast<uInt>(local.tm_mon),  static_cast<uInt>(year)};
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Fails before anything is written when a file already present is too large for an entry or
// there are more files than entries. It stops at the first path it cannot look at, which the
// packing then reports in its turn.
Result<void> check_limits(std::span<const fs::path> paths, const ZipLimits& limits) {
  size_t files = 0;
  for (const auto& path : paths) {
    auto info = files_internal::path_info(path);
    if (!info) break;
    if (info->kind != PathKind::file) continue;
    if (info->size > limits.entry_bytes) return fail(entry_too_large(path));
    if (++files > limits.entries) return fail(too_many_entries());
  }
  return {};
}

// A file's bytes deflated apart (raw Deflate at the archive's level), with what its entry's
// headers need.
struct DeflatedEntry {
  std::string data;
  uint64_t size = 0;
  uLong crc = 0;
  timespec modified{};
};

struct DeflateEnd {
  void operator()(z_stream* s) const { deflateEnd(s); }
};

CoreError out_of_memory() {
  return CoreError::io(std::make_error_code(std::errc::not_enough_memory));
}

// Deflates the file as the ZIP writer would have, block by block, testing `stop` before every
// read. The stream is the same whichever thread runs it, so the archive holds the same bytes.
Result<DeflatedEntry> deflate_entry(const fs::path& path, const ZipLimits& limits,
                                    const std::function<bool()>& stop) {
  auto file = InputFile::open(path);
  if (!file) return fail(std::move(file).error());
  if (file->size() > limits.entry_bytes) return fail(entry_too_large(path));
  DeflatedEntry entry;
  entry.modified = file->modified();
  entry.crc = crc32(0, nullptr, 0);

  z_stream stream{};
  if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return fail(out_of_memory());
  }
  std::unique_ptr<z_stream, DeflateEnd> ending(&stream);
  std::unique_ptr<char[]> block(new (std::nothrow) char[kBlockBytes]);
  if (!block) return fail(out_of_memory());
  entry.data.reserve(deflateBound(&stream, static_cast<uLong>(file->size())));

  // Runs deflate over what the stream holds until it wants more input (or has ended).
  auto pump = [&](int flush) -> bool {
    constexpr size_t kRoom = 256 * 1024;
    for (;;) {
      const size_t have = entry.data.size();
      entry.data.resize(have + kRoom);
      stream.next_out = reinterpret_cast<Bytef*>(entry.data.data() + have);
      stream.avail_out = kRoom;
      const int rc = deflate(&stream, flush);
      entry.data.resize(have + kRoom - stream.avail_out);
      if (rc == Z_STREAM_ERROR) return false;
      if (flush == Z_FINISH ? rc == Z_STREAM_END : stream.avail_out != 0) return true;
    }
  };
  for (;;) {
    if (stop()) return fail(CoreError::cancelled());
    auto n = file->read_some(block.get(), kBlockBytes);
    if (!n) return fail(std::move(n).error());
    if (*n == 0) break;
    entry.size += *n;
    // The file grew after it was measured.
    if (entry.size > limits.entry_bytes) return fail(entry_too_large(path));
    entry.crc =
        crc32(entry.crc, reinterpret_cast<const Bytef*>(block.get()), static_cast<uInt>(*n));
    stream.next_in = reinterpret_cast<Bytef*>(block.get());
    stream.avail_in = static_cast<uInt>(*n);
    if (!pump(Z_NO_FLUSH)) return fail(out_of_memory());
  }
  if (!pump(Z_FINISH)) return fail(out_of_memory());
  return entry;
}

// One archive being written: the ZIP writer over the sink, taken down unfinished if it is not
// closed by `finish`.
class ArchiveWriter {
 public:
  ArchiveWriter(const fs::path& archive, ArchiveSink& sink) : archive_(archive), sink_(sink) {}
  ~ArchiveWriter() {
    if (zip_) {
      sink_.discard();
      zipClose(zip_, nullptr);
    }
  }
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  Result<void> open() {
    zlib_filefunc64_def functions = sink_.functions();
    zip_ = zipOpen2_64(archive_.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
    return zip_ ? Result<void>() : failure(ZIP_INTERNALERROR);
  }

  Result<void> pack(const fs::path& path, const std::string& name, const TaskContext& context,
                    const ZipLimits& limits, double start, double span) {
    auto file = InputFile::open(path);
    if (!file) return fail(std::move(file).error());
    if (file->size() > limits.entry_bytes) return fail(entry_too_large(path));

    zip_fileinfo info{};
    info.tmz_date = dos_time(file->modified());
    int rc = zipOpenNewFileInZip4_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                     Z_DEFLATED, kDeflateLevel, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                     Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                     is_ascii(name) ? 0 : kUtf8NameFlag, 0);
    if (rc != ZIP_OK) return failure(rc);

    std::unique_ptr<char[]> block(new (std::nothrow) char[kBlockBytes]);
    if (!block) return fail(CoreError::io(std::make_error_code(std::errc::not_enough_memory)));
    uint64_t done = 0;
    for (;;) {
      if (context.cancelled()) return fail(CoreError::cancelled());
      auto n = file->read_some(block.get(), kBlockBytes);
      if (!n) return fail(std::move(n).error());
      if (*n == 0) break;
      done += *n;
      // The file grew after it was measured.
      if (done > limits.entry_bytes) return fail(entry_too_large(path));
      rc = zipWriteInFileInZip(zip_, block.get(), static_cast<unsigned>(*n));
      if (rc != ZIP_OK) return failure(rc);
      if (done < file->size()) {
        context.progress(start +
                         span * static_cast<double>(done) / static_cast<double>(file->size()));
      }
    }
    rc = zipCloseFileInZip(zip_);
    return rc == ZIP_OK ? Result<void>() : failure(rc);
  }

  // Writes an entry deflated apart, reporting progress as streaming it would have: after every
  // block but the last, then the token tested where streaming tests it.
  Result<void> write_deflated(const std::string& name, const DeflatedEntry& entry,
                              const TaskContext& context, double start, double span) {
    if (context.cancelled()) return fail(CoreError::cancelled());
    for (uint64_t done = kBlockBytes; done < entry.size; done += kBlockBytes) {
      context.progress(start + span * static_cast<double>(done) / static_cast<double>(entry.size));
      if (context.cancelled()) return fail(CoreError::cancelled());
    }
    zip_fileinfo info{};
    info.tmz_date = dos_time(entry.modified);
    int rc = zipOpenNewFileInZip4_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                     Z_DEFLATED, kDeflateLevel, 1, -MAX_WBITS, DEF_MEM_LEVEL,
                                     Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                     is_ascii(name) ? 0 : kUtf8NameFlag, 0);
    if (rc != ZIP_OK) return failure(rc);
    for (size_t at = 0; at < entry.data.size(); at += kBlockBytes) {
      const size_t n = std::min(kBlockBytes, entry.data.size() - at);
      rc = zipWriteInFileInZip(zip_, entry.data.data() + at, static_cast<unsigned>(n));
      if (rc != ZIP_OK) return failure(rc);
    }
    rc = zipCloseFileInZipRaw64(zip_, entry.size, entry.crc);
    return rc == ZIP_OK ? Result<void>() : failure(rc);
  }

  Result<void> finish() {
    int rc = zipClose(zip_, nullptr);
    zip_ = nullptr;
    return rc == ZIP_OK ? Result<void>() : failure(rc);
  }

 private:
  // The sink knows best why a write failed; the writer's own code speaks for everything else.
  Unexpected<CoreError> failure(int code) const {
    if (sink_.too_large()) return fail(archive_too_large());
    if (sink_.error()) {
      return fail(CoreError(*sink_.error()).about(FileStep::write, display_name(archive_)));
    }
    return fail(error_from_message(fmt::format("Couldn't write the ZIP archive {} ({}).",
                                               display_name(archive_), writer_fault(code))));
  }

  const fs::path& archive_;
  ArchiveSink& sink_;
  zipFile zip_ = nullptr;
};

// A file that gets an entry, in list order: its name, its size when it was looked at, and k,
// the number of paths examined up to it (skipped ones included) for progress.
struct PlannedEntry {
  const fs::path* path;
  std::string name;
  uint64_t size;
  size_t k;
};

// The entries of one archive deflated on the context's executor and written in list order as
// they finish. Whoever finishes the entry next in line writes it and every finished one after
// it, one thread at a time, so the ZIP writer and the progress callback are never entered at
// once. A large entry waits for its turn and is then streamed as a sequential run streams it.
// An entry waits to start while the entries being deflated or waiting to be written hold
// kWindowBytes, unless it is next in line.
// A failure keeps every later entry from being written and stops those still deflating; the
// entries before it carry on, so the failure reported is the first in list order.
class ParallelPacker {
 public:
  ParallelPacker(ArchiveWriter& writer, std::span<const PlannedEntry> entries,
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

  ArchiveWriter& writer_;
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

Result<void> write_archive(std::span<const fs::path> paths, const fs::path& archive, int fd,
                           const TaskContext& context, const ZipLimits& limits) {
  ArchiveSink sink(fd, limits.archive_bytes);
  ArchiveWriter writer(archive, sink);
  auto opened = writer.open();
  if (!opened) return opened;

  // What the paths hold, up to the first one that ends the archive; the entries before it are
  // still written first, as packing them one by one would have.
  EntryNames names;
  std::vector<PlannedEntry> entries;
  std::optional<CoreError> stopped;
  for (size_t k = 1; k <= paths.size(); ++k) {
    const fs::path& path = paths[k - 1];
    if (context.cancelled()) {
      stopped = CoreError::cancelled();
      break;
    }
    auto info = files_internal::path_info(path);
    if (!info) {
      stopped = std::move(info).error();
      break;
    }
    if (info->kind != PathKind::file) continue;
    if (entries.size() == limits.entries) {
      stopped = too_many_entries();
      break;
    }
    entries.push_back({&path, names.take(path), info->size, k});
  }

  ParallelPacker packer(writer, entries, context, limits, static_cast<double>(paths.size()));
  auto packed = packer.run();
  if (!packed) return packed;
  if (stopped) return fail(std::move(*stopped));
  return writer.finish();
}

}  // namespace

Result<fs::path> zip_files(std::span<const fs::path> paths, const fs::path& archive,
                           const TaskContext& context, const ZipLimits& limits) {
  auto fits = check_limits(paths, limits);
  if (!fits) return fail(std::move(fits).error());
  auto file = OutputFile::create(archive);
  if (!file) return fail(std::move(file).error());
  auto written = write_archive(paths, archive, file->fd(), context, limits);
  if (written) written = file->publish();
  if (!written) return fail(std::move(written).error());
  return file->destination();
}

}  // namespace tovik
