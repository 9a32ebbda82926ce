// ZipWriter: minizip's ZIP writer over an ArchiveSink, one archive at a time, and the entries it
// takes: a file streamed in block by block, or one deflated apart beforehand (deflate_entry, on
// any thread) and written whole. Both give the same bytes, so the archive does not depend on
// which thread deflated what. Every entry is raw Deflate at level 6, dated by the file's time,
// its name flagged UTF-8 when it is not ASCII.
//
// Also the sentences of what classic ZIP cannot hold, shared with the packing around it.
// A ZipWriter belongs to one thread at a time; deflate_entry is safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include <minizip/zip.h>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/files/internal/archive_sink.hpp"
#include "core/files/zip_archive.hpp"

namespace tovik::files_internal {

// The block a file is read, deflated and reported in.
inline constexpr size_t kZipBlockBytes = 1024 * 1024;

// "{name} is 4 GiB or larger, too large for a ZIP archive."
CoreError entry_too_large(const std::filesystem::path& path);
// "The ZIP archive would reach 4 GiB, more than a ZIP archive can hold."
CoreError archive_too_large();
// "A ZIP archive can hold at most 65,535 files."
CoreError too_many_entries();
// The Io error of memory that could not be had.
CoreError out_of_memory();

// A file's bytes deflated apart (raw Deflate at the archive's level), with what its entry's
// headers need.
struct DeflatedEntry {
  std::string data;
  uint64_t size = 0;
  uLong crc = 0;
  timespec modified{};
};

// Deflates the file as the ZIP writer would have, block by block, testing `stop` before every
// read (Cancelled when it says so). Fails as reading the file fails, with entry_too_large for a
// file past `limits.entry_bytes` (measured or grown), or out_of_memory.
Result<DeflatedEntry> deflate_entry(const std::filesystem::path& path, const ZipLimits& limits,
                                    const std::function<bool()>& stop);

// One archive being written: the ZIP writer over the sink, taken down unfinished (nothing more
// reaching the file) if it is not closed by `finish`. A failure says why the sink stopped when it
// did (the archive too large, or the system's write error naming `archive`), else "Couldn't write
// the ZIP archive {name} ({the writer's fault})."
class ZipWriter {
 public:
  // `archive` names the archive in failures; both it and `sink` must outlive the writer.
  ZipWriter(const std::filesystem::path& archive, ArchiveSink& sink)
      : archive_(archive), sink_(sink) {}
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  Result<void> open();

  // Streams the file at `path` into a new entry `name`, testing the token before every block and
  // reporting start + span × the part done after every block but the last.
  Result<void> pack(const std::filesystem::path& path, const std::string& name,
                    const TaskContext& context, const ZipLimits& limits, double start, double span);

  // Writes an entry deflated apart, reporting progress as streaming it would have: after every
  // block but the last, then the token tested where streaming tests it.
  Result<void> write_deflated(const std::string& name, const DeflatedEntry& entry,
                              const TaskContext& context, double start, double span);

  // Writes the central directory and closes the writer.
  Result<void> finish();

 private:
  // The sink knows best why a write failed; the writer's own code speaks for everything else.
  Unexpected<CoreError> failure(int code) const;

  const std::filesystem::path& archive_;
  ArchiveSink& sink_;
  zipFile zip_ = nullptr;
};

}  // namespace tovik::files_internal
