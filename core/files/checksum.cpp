#include "core/files/checksum.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stop_token>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include "core/base/input_file.hpp"
#include "core/base/loaded_library.hpp"
#include "core/base/paths.hpp"
#include "core/files/internal/file_io.hpp"

namespace tovik {

namespace {

constexpr size_t kChunkBytes = 4 * 1024 * 1024;
// SHA-256 costs about this many multiply-adds a byte, for the executor's scale.
constexpr double kHashCostPerByte = 10.0;

// OpenSSL's libcrypto is opened on the first checksum rather than linked: mapping and relocating
// it is a good part of a short process's start, and most processes never hash a file.
struct DigestLibrary {
  decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new = nullptr;
  decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free = nullptr;
  decltype(&::EVP_sha256) EVP_sha256 = nullptr;
  decltype(&::EVP_DigestInit_ex) EVP_DigestInit_ex = nullptr;
  decltype(&::EVP_DigestUpdate) EVP_DigestUpdate = nullptr;
  decltype(&::EVP_DigestFinal_ex) EVP_DigestFinal_ex = nullptr;
};

Result<const DigestLibrary*> digest_library() {
  static constexpr const char* kSonames[] = {"libcrypto.so.3"};
  // Made by the first caller while any others wait.
  static const BoundLibrary<DigestLibrary> load = bind_library<DigestLibrary>(
      kSonames, "SHA-256 (OpenSSL's libcrypto)", [](LoadedLibraries& opened, DigestLibrary& f) {
#define TOVIK_BIND(name) opened.bind(f.name, #name)
        TOVIK_BIND(EVP_MD_CTX_new);
        TOVIK_BIND(EVP_MD_CTX_free);
        TOVIK_BIND(EVP_sha256);
        TOVIK_BIND(EVP_DigestInit_ex);
        TOVIK_BIND(EVP_DigestUpdate);
        TOVIK_BIND(EVP_DigestFinal_ex);
#undef TOVIK_BIND
      });
  return load.ready();
}

std::string hex(const unsigned char* bytes, unsigned size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

CoreError digest_unavailable() {
  return error_from_message("SHA-256 is not available.");
}

// The digest of one file; `counted` is told the size of every chunk once it is hashed, and
// `stop` is asked before every read (the first one included).
Result<std::string> hash_file(const std::filesystem::path& path, const std::function<bool()>& stop,
                              const std::function<void(size_t)>& counted) {
  auto file = InputFile::open(path);
  if (!file) return fail(error_from_message(fmt::format("Couldn't read {}.", display_name(path))));
  ::posix_fadvise(file->fd(), 0, 0, POSIX_FADV_SEQUENTIAL);

  std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[kChunkBytes]);
  if (!chunk) {
    return fail(CoreError::io(std::make_error_code(std::errc::not_enough_memory), FileStep::read,
                              display_name(path)));
  }
  Result<const DigestLibrary*> crypto = digest_library();
  if (!crypto) return fail(std::move(crypto).error());
  const DigestLibrary& f = **crypto;
  std::unique_ptr<EVP_MD_CTX, decltype(f.EVP_MD_CTX_free)> digest(f.EVP_MD_CTX_new(),
                                                                  f.EVP_MD_CTX_free);
  if (!digest || f.EVP_DigestInit_ex(digest.get(), f.EVP_sha256(), nullptr) != 1) {
    return fail(digest_unavailable());
  }

  for (;;) {
    if (stop()) return fail(CoreError::cancelled());
    auto n = file->read_some(chunk.get(), kChunkBytes);
    if (!n) return fail(std::move(n).error());
    if (*n == 0) break;
    if (f.EVP_DigestUpdate(digest.get(), chunk.get(), *n) != 1) return fail(digest_unavailable());
    counted(*n);
  }

  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (f.EVP_DigestFinal_ex(digest.get(), value, &size) != 1) return fail(digest_unavailable());
  return hex(value, size);
}

// Reports done / total, capped at 1, unless the total is 0.
void report(const TaskContext& context, uint64_t done, uint64_t total) {
  if (total != 0) {
    context.progress(std::min(1.0, static_cast<double>(done) / static_cast<double>(total)));
  }
}

}  // namespace

Result<std::string> sha256_file(const std::filesystem::path& path, const TaskContext& context,
                                uint64_t& done, uint64_t total) {
  return hash_file(
      path, [&] { return context.cancelled(); },
      [&](size_t n) {
        done += n;
        report(context, done, total);
      });
}

// The files are hashed on the context's executor, as many at once as it offers and the bytes
// deserve, each with its own chunk buffer, so memory stays bounded by the threads at work. The
// lines are put together in list order whatever order the files finish in. A failure stops the
// files after it, never those before it, so the error given is the first in list order, as a
// run on one thread gives. The running count is shared under one lock, which also keeps the
// reports in rising order and the callback entered by one thread at a time.
Result<std::string> checksum_files(std::span<const std::filesystem::path> paths,
                                   const TaskContext& context) {
  uint64_t total = 0;
  for (const auto& path : paths) {
    Result<files_internal::PathInfo> info = files_internal::path_info(path);
    if (info && info->kind == files_internal::PathKind::file) total += info->size;
  }

  std::mutex lock;
  uint64_t done = 0;
  std::vector<std::optional<Result<std::string>>> digests(paths.size());
  std::atomic<size_t> first_failed{std::numeric_limits<size_t>::max()};
  // Stops starting files once one has failed; the job's own token is tested inside each file,
  // after it was opened, as hashing one file at a time would.
  std::stop_source halt;
  const size_t parallel =
      parallelism_for(context.executor(), static_cast<double>(total) * kHashCostPerByte);
  auto ran = context.executor().run(paths.size(), parallel, halt.get_token(), [&](size_t i) {
    auto digest = hash_file(
        paths[i],
        [&] { return context.cancelled() || first_failed.load(std::memory_order_relaxed) < i; },
        [&](size_t n) {
          std::lock_guard hold(lock);
          done += n;
          report(context, done, total);
        });
    if (!digest) {
      std::lock_guard hold(lock);
      if (i < first_failed.load(std::memory_order_relaxed)) {
        first_failed.store(i, std::memory_order_relaxed);
      }
      halt.request_stop();
    }
    digests[i] = std::move(digest);
  });
  // Nothing else stops the run: every file up to the first failure was hashed.
  (void)ran;

  std::string text;
  for (size_t i = 0; i < paths.size(); ++i) {
    Result<std::string>& digest = *digests[i];
    if (!digest) return fail(std::move(digest).error());
    if (!text.empty()) text += '\n';
    text += fmt::format("{}  {}", *digest, display_name(paths[i]));
  }
  return text;
}

}  // namespace tovik
