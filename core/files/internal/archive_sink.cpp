/*
 * Presents a descriptor to minizip as a seekable stream, through captureless callbacks that get
 * the sink back from the opaque pointer. Writes gather into one contiguous run, which goes out by
 * positioned write when it reaches 1 MiB, when a write lands elsewhere or when the stream closes.
 * A refusal at the limit or a system error is kept and turns down later writes, unless the sink is
 * discarding.
 */
#include "core/files/internal/archive_sink.hpp"

#include <algorithm>
#include <utility>

#include "core/files/internal/file_io.hpp"

namespace tovik::files_internal {

namespace {

constexpr size_t kWriteBehindBytes = 1024 * 1024;

}  // namespace

zlib_filefunc64_def ArchiveSink::functions() {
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

void ArchiveSink::discard() {
  discarding_ = true;
  pending_.clear();
}

uLong ArchiveSink::write(const void* buf, uLong size) {
  // Claims full success so that minizip can run through its teardown while the bytes are dropped.
  if (discarding_) return size;
  if (error_ || too_large_) return 0;
  if (pos_ + size > limit_) {
    too_large_ = true;
    return 0;
  }
  // The buffer holds one run only: with 100 bytes pending from offset 0, a write at 14 first sends
  // those 100 out.
  if (!pending_.empty() && pos_ != pending_at_ + pending_.size() && !flush()) return 0;
  if (pending_.empty()) pending_at_ = pos_;
  pending_.append(static_cast<const char*>(buf), size);
  pos_ += size;
  end_ = std::max(end_, pos_);
  if (pending_.size() >= kWriteBehindBytes && !flush()) return 0;
  return size;
}

long ArchiveSink::seek(ZPOS64_T offset, int origin) {
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      pos_ = offset;
      return 0;
    case ZLIB_FILEFUNC_SEEK_CUR:
      pos_ += offset;
      return 0;
    case ZLIB_FILEFUNC_SEEK_END:
      // Measured from the furthest byte accepted, so bytes still pending count.
      pos_ = end_ + offset;
      return 0;
    default:
      return -1;
  }
}

bool ArchiveSink::flush() {
  if (discarding_ || pending_.empty()) return !error_;
  auto written = write_all_at(fd_, pending_.data(), pending_.size(), pending_at_);
  // Dropped even when the write failed: the kept error ends writing, so they are not retried.
  pending_.clear();
  if (!written && !error_) error_ = std::move(written).error();
  return !error_;
}

}  // namespace tovik::files_internal
