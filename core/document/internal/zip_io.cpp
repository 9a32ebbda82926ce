/*
 * Connects minizip to a growing string for writing and to a file descriptor for reading, through
 * tables of callbacks that receive the owning object as `opaque`. Both classes keep their own
 * position, which the read, write and seek callbacks move. A MemoryZip takes add() calls until
 * finish() closes the archive and hands over the bytes. A ZipReader needs a successful
 * open_entry() before read_entry().
 */
#include "core/document/internal/zip_io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovik::document_internal {

namespace {

// Affects the bytes produced: the same content at another level may pack differently.
constexpr int kDeflateLevel = 6;

std::string writer_fault(int code) {
  switch (code) {
    case ZIP_PARAMERROR:
      return "the ZIP writer was given a wrong parameter.";
    case ZIP_BADZIPFILE:
      return "the ZIP archive is damaged.";
    case ZIP_INTERNALERROR:
      return "the ZIP writer failed inside.";
    case ZIP_ERRNO:
      return "the ZIP archive could not be written.";
    default:
      return fmt::format("the ZIP writer failed with error {}.", code);
  }
}

CoreError packing_failure(int code) {
  return error_from_message("Couldn't write the Word file: " + writer_fault(code));
}

// minizip's seek on a position of our own; `end` is where SEEK_END counts from.
long seek_position(uint64_t& pos, ZPOS64_T offset, int origin, uint64_t end) {
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      pos = offset;
      return 0;
    case ZLIB_FILEFUNC_SEEK_CUR:
      pos += offset;
      return 0;
    case ZLIB_FILEFUNC_SEEK_END:
      pos = end + offset;
      return 0;
    default:
      return -1;
  }
}

}  // namespace

MemoryZip::MemoryZip() {
  zlib_filefunc64_def f{};
  // Nothing is opened; the object itself serves as the stream, since minizip takes a null one for
  // failure.
  f.zopen64_file = [](voidpf opaque, const void*, int) -> voidpf { return opaque; };
  f.zread_file = [](voidpf, voidpf, void*, uLong) -> uLong { return 0; };
  f.zwrite_file = [](voidpf opaque, voidpf, const void* buf, uLong size) -> uLong {
    auto* self = static_cast<MemoryZip*>(opaque);
    // Grows the buffer only when the write passes its end, because minizip also goes back to fill
    // in an entry's header. With 100 bytes held, 4 bytes written at 14 leave the size at 100,
    // while 4 written at 98 make it 102.
    if (self->pos_ + size > self->bytes_.size()) self->bytes_.resize(self->pos_ + size);
    std::memcpy(self->bytes_.data() + self->pos_, buf, size);
    self->pos_ += size;
    return size;
  };
  f.ztell64_file = [](voidpf opaque, voidpf) -> ZPOS64_T {
    return static_cast<MemoryZip*>(opaque)->pos_;
  };
  f.zseek64_file = [](voidpf opaque, voidpf, ZPOS64_T offset, int origin) -> long {
    auto* self = static_cast<MemoryZip*>(opaque);
    return seek_position(self->pos_, offset, origin, self->bytes_.size());
  };
  f.zclose_file = [](voidpf, voidpf) -> int { return 0; };
  f.zerror_file = [](voidpf, voidpf) -> int { return 0; };
  f.opaque = this;
  zip_ = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &f);
}

MemoryZip::~MemoryZip() {
  // Frees the handle of an archive that was never finished; finish() clears `zip_`, so it is not
  // closed twice.
  if (zip_ != nullptr) zipClose(zip_, nullptr);
}

Result<void> MemoryZip::add(const std::string& name, std::string_view content) {
  if (zip_ == nullptr) return fail(packing_failure(ZIP_INTERNALERROR));
  // A fixed date keeps the same document giving the same bytes.
  zip_fileinfo info{};
  // Days count from 1 and months from 0, so this is the first day of the first year a ZIP date can
  // hold.
  info.tmz_date = tm_zip{0, 0, 0, 1, 0, 1980};
  int rc = zipOpenNewFileInZip64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                 Z_DEFLATED, kDeflateLevel, 0);
  // Empty content skips the write but still leaves an entry of length zero.
  if (rc == ZIP_OK && !content.empty()) {
    rc = zipWriteInFileInZip(zip_, content.data(), static_cast<unsigned>(content.size()));
  }
  // Closed even after a failed write, but the first error is the one reported.
  int closed = zipCloseFileInZip(zip_);
  if (rc == ZIP_OK) rc = closed;
  if (rc != ZIP_OK) return fail(packing_failure(rc));
  return {};
}

Result<std::string> MemoryZip::finish() {
  if (zip_ == nullptr) return fail(packing_failure(ZIP_INTERNALERROR));
  int rc = zipClose(zip_, nullptr);
  // The handle is gone whether or not closing succeeded; with it null, later calls to add() or
  // finish() fail instead of using it.
  zip_ = nullptr;
  if (rc != ZIP_OK) return fail(packing_failure(rc));
  return std::move(bytes_);
}

std::unique_ptr<ZipReader> ZipReader::open(int fd) {
  std::unique_ptr<ZipReader> reader(new ZipReader(fd));
  zlib_filefunc64_def f{};
  f.zopen64_file = [](voidpf opaque, const void*, int) -> voidpf { return opaque; };
  f.zread_file = [](voidpf opaque, voidpf, void* buf, uLong size) -> uLong {
    auto* self = static_cast<ZipReader*>(opaque);
    size_t done = 0;
    // pread may give fewer bytes than asked, so it is repeated until the request is met, the file
    // ends or an error stops it. With 6 bytes left, a request for 10 returns 6. The descriptor's
    // own offset is neither used nor moved.
    while (done < size) {
      ssize_t n = ::pread(self->fd_, static_cast<char*>(buf) + done, size - done,
                          static_cast<off_t>(self->pos_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    self->pos_ += done;
    return static_cast<uLong>(done);
  };
  f.zwrite_file = [](voidpf, voidpf, const void*, uLong) -> uLong { return 0; };
  f.ztell64_file = [](voidpf opaque, voidpf) -> ZPOS64_T {
    return static_cast<ZipReader*>(opaque)->pos_;
  };
  f.zseek64_file = [](voidpf opaque, voidpf, ZPOS64_T offset, int origin) -> long {
    auto* self = static_cast<ZipReader*>(opaque);
    struct stat info {};
    // Only a seek from the end needs the file's size; for the others the zero in `info` goes
    // unused.
    if (origin == ZLIB_FILEFUNC_SEEK_END && ::fstat(self->fd_, &info) != 0) return -1;
    return seek_position(self->pos_, offset, origin, static_cast<uint64_t>(info.st_size));
  };
  f.zclose_file = [](voidpf, voidpf) -> int { return 0; };
  f.zerror_file = [](voidpf, voidpf) -> int { return 0; };
  f.opaque = reader.get();
  reader->unz_ = unzOpen2_64("", &f);
  if (reader->unz_ == nullptr) return nullptr;
  return reader;
}

ZipReader::~ZipReader() {
  if (unz_ != nullptr) unzClose(unz_);
}

bool ZipReader::open_entry(const char* name) {
  // Case-sensitive, as the package's part names are.
  if (unzLocateFile(unz_, name, 1) != UNZ_OK) return false;
  return unzOpenCurrentFile(unz_) == UNZ_OK;
}

bool ZipReader::read_entry(std::string& out, size_t limit, int& error) {
  char buffer[1 << 16];
  // The limit applies to the whole length of `out`, including what it held before the call: with
  // 10 bytes there and a limit of 100, at most 90 are added.
  while (out.size() < limit) {
    size_t want = std::min(sizeof buffer, limit - out.size());
    int n = unzReadCurrentFile(unz_, buffer, static_cast<unsigned>(want));
    if (n < 0) {
      error = n;
      return false;
    }
    if (n == 0) {
      // The whole entry is in: its checksum can be tested now.
      int closed = unzCloseCurrentFile(unz_);
      // A checksum mismatch shows up here, after all the bytes have been appended, so a false
      // result can leave data in `out`.
      if (closed != UNZ_OK) {
        error = closed;
        return false;
      }
      break;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace tovik::document_internal
