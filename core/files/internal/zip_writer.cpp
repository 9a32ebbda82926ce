/*
 * Turns files into ZIP entries along two paths: one feeds blocks to minizip, which deflates them
 * as they come, the other runs zlib directly into memory and later hands minizip the finished
 * stream as raw data. Both use the same level, window, memory and strategy settings, and a change
 * to one must be made to the other or their bytes will differ. The writer must be opened before
 * entries are added and finished after the last. Errors from minizip pass through one function
 * that asks the sink for the cause first.
 */
#include "core/files/internal/zip_writer.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <zlib.h>

#include "core/base/input_file.hpp"
#include "core/base/paths.hpp"

namespace tovik::files_internal {

namespace fs = std::filesystem;

namespace {

constexpr int kDeflateLevel = 6;
// Bit 11 of an entry's general purpose flags marks its name as UTF-8.
constexpr uLong kUtf8NameFlag = 1 << 11;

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
  // Out of range, the whole date moves to the nearest end: 1975 becomes 1 January 1980 00:00:00,
  // and 2110 becomes 31 December 2107 23:59:58. The last second is 58 because DOS times count in
  // steps of two seconds. Months run from 0.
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

struct DeflateEnd {
  void operator()(z_stream* s) const { deflateEnd(s); }
};

}  // namespace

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

CoreError out_of_memory() {
  return CoreError::io(std::make_error_code(std::errc::not_enough_memory));
}

// The stream is the same whichever thread runs it, so the archive holds the same bytes.
Result<DeflatedEntry> deflate_entry(const fs::path& path, const ZipLimits& limits,
                                    const std::function<bool()>& stop) {
  auto file = InputFile::open(path);
  if (!file) return fail(std::move(file).error());
  if (file->size() > limits.entry_bytes) return fail(entry_too_large(path));
  DeflatedEntry entry;
  entry.modified = file->modified();
  // The CRC's starting value, which an empty file keeps.
  entry.crc = crc32(0, nullptr, 0);

  z_stream stream{};
  // Negative window bits ask for raw Flate data without the zlib header and trailer, as ZIP
  // entries hold it.
  if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return fail(out_of_memory());
  }
  // Made only once the stream is initialised, so each return below releases zlib's state exactly
  // once.
  std::unique_ptr<z_stream, DeflateEnd> ending(&stream);
  std::unique_ptr<char[]> block(new (std::nothrow) char[kZipBlockBytes]);
  if (!block) return fail(out_of_memory());
  // Room for the expected worst case up front, to spare regrowth while blocks are appended.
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
      // Trims the string to the bytes really produced, so that the next round appends right after
      // them.
      entry.data.resize(have + kRoom - stream.avail_out);
      // Z_BUF_ERROR is let through: it only means there was nothing to do, as when the previous
      // round filled its room exactly.
      if (rc == Z_STREAM_ERROR) return false;
      // Room left over shows that the input is used up; a full buffer may hide more output, so 300
      // KiB takes two rounds, 256 and then 44. Finishing goes on until zlib reports the end of the
      // stream.
      if (flush == Z_FINISH ? rc == Z_STREAM_END : stream.avail_out != 0) return true;
    }
  };
  for (;;) {
    if (stop()) return fail(CoreError::cancelled());
    auto n = file->read_some(block.get(), kZipBlockBytes);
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
  // Needed even for an empty file, since it writes the final block and whatever zlib still holds
  // back.
  if (!pump(Z_FINISH)) return fail(out_of_memory());
  return entry;
}

ZipWriter::~ZipWriter() {
  if (zip_) {
    // Must come before zipClose, which would otherwise write the rest of the archive through the
    // sink.
    sink_.discard();
    zipClose(zip_, nullptr);
  }
}

Result<void> ZipWriter::open() {
  zlib_filefunc64_def functions = sink_.functions();
  zip_ = zipOpen2_64(archive_.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
  return zip_ ? Result<void>() : failure(ZIP_INTERNALERROR);
}

Result<void> ZipWriter::pack(const fs::path& path, const std::string& name,
                             const TaskContext& context, const ZipLimits& limits, double start,
                             double span) {
  auto file = InputFile::open(path);
  if (!file) return fail(std::move(file).error());
  if (file->size() > limits.entry_bytes) return fail(entry_too_large(path));

  zip_fileinfo info{};
  info.tmz_date = dos_time(file->modified());
  // The 0 after the level has minizip deflate the data itself and keep the size and CRC.
  int rc = zipOpenNewFileInZip4_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   Z_DEFLATED, kDeflateLevel, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                   Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                   is_ascii(name) ? 0 : kUtf8NameFlag, 0);
  if (rc != ZIP_OK) return failure(rc);

  std::unique_ptr<char[]> block(new (std::nothrow) char[kZipBlockBytes]);
  if (!block) return fail(out_of_memory());
  uint64_t done = 0;
  for (;;) {
    if (context.cancelled()) return fail(CoreError::cancelled());
    auto n = file->read_some(block.get(), kZipBlockBytes);
    if (!n) return fail(std::move(n).error());
    if (*n == 0) break;
    done += *n;
    // The file grew after it was measured.
    if (done > limits.entry_bytes) return fail(entry_too_large(path));
    rc = zipWriteInFileInZip(zip_, block.get(), static_cast<unsigned>(*n));
    if (rc != ZIP_OK) return failure(rc);
    // The last block is left to the caller, which reports the entry's end. A file of 2.5 MiB
    // reports 0.4 and 0.8 of the span. A file that measured empty never reaches the division.
    if (done < file->size()) {
      context.progress(start +
                       span * static_cast<double>(done) / static_cast<double>(file->size()));
    }
  }
  rc = zipCloseFileInZip(zip_);
  return rc == ZIP_OK ? Result<void>() : failure(rc);
}

Result<void> ZipWriter::write_deflated(const std::string& name, const DeflatedEntry& entry,
                                       const TaskContext& context, double start, double span) {
  if (context.cancelled()) return fail(CoreError::cancelled());
  // Replays the reports and token tests of streaming from the uncompressed size, before the entry
  // is opened, so a cancellation here leaves no entry half written.
  for (uint64_t done = kZipBlockBytes; done < entry.size; done += kZipBlockBytes) {
    context.progress(start + span * static_cast<double>(done) / static_cast<double>(entry.size));
    if (context.cancelled()) return fail(CoreError::cancelled());
  }
  zip_fileinfo info{};
  info.tmz_date = dos_time(entry.modified);
  // The 1 after the level marks the data as already deflated, so minizip stores it as it comes.
  int rc = zipOpenNewFileInZip4_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   Z_DEFLATED, kDeflateLevel, 1, -MAX_WBITS, DEF_MEM_LEVEL,
                                   Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                   is_ascii(name) ? 0 : kUtf8NameFlag, 0);
  if (rc != ZIP_OK) return failure(rc);
  for (size_t at = 0; at < entry.data.size(); at += kZipBlockBytes) {
    const size_t n = std::min(kZipBlockBytes, entry.data.size() - at);
    rc = zipWriteInFileInZip(zip_, entry.data.data() + at, static_cast<unsigned>(n));
    if (rc != ZIP_OK) return failure(rc);
  }
  // In raw mode minizip has not seen the original bytes, so their size and CRC must be supplied
  // here.
  rc = zipCloseFileInZipRaw64(zip_, entry.size, entry.crc);
  return rc == ZIP_OK ? Result<void>() : failure(rc);
}

Result<void> ZipWriter::finish() {
  int rc = zipClose(zip_, nullptr);
  // zipClose releases the handle even when it fails, so it is cleared before the result is looked
  // at; otherwise the destructor would close it twice.
  zip_ = nullptr;
  return rc == ZIP_OK ? Result<void>() : failure(rc);
}

Unexpected<CoreError> ZipWriter::failure(int code) const {
  // The sink's reasons come first because minizip reports a refused write only as a general code.
  if (sink_.too_large()) return fail(archive_too_large());
  if (sink_.error()) {
    // Works on a copy, leaving the sink's own error in place for later callers.
    return fail(CoreError(*sink_.error()).about(FileStep::write, display_name(archive_)));
  }
  return fail(error_from_message(fmt::format("Couldn't write the ZIP archive {} ({}).",
                                             display_name(archive_), writer_fault(code))));
}

}  // namespace tovik::files_internal
