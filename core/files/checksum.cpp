#include "core/files/checksum.hpp"

#include <algorithm>
#include <memory>
#include <new>

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include "core/base/input_file.hpp"
#include "core/base/paths.hpp"
#include "core/files/internal/file_io.hpp"

namespace tovik {

namespace {

constexpr size_t kChunkBytes = 4 * 1024 * 1024;

struct DigestFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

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

}  // namespace

Result<std::string> sha256_file(const std::filesystem::path& path, const TaskContext& context,
                                uint64_t& done, uint64_t total) {
  auto file = InputFile::open(path);
  if (!file) return fail(error_from_message(fmt::format("Couldn't read {}.", display_name(path))));
  ::posix_fadvise(file->fd(), 0, 0, POSIX_FADV_SEQUENTIAL);

  std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[kChunkBytes]);
  if (!chunk) return fail(CoreError::io(std::make_error_code(std::errc::not_enough_memory)));
  std::unique_ptr<EVP_MD_CTX, DigestFree> digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
    return fail(digest_unavailable());
  }

  for (;;) {
    if (context.cancelled()) return fail(CoreError::cancelled());
    auto n = file->read_some(chunk.get(), kChunkBytes);
    if (!n) return fail(std::move(n).error());
    if (*n == 0) break;
    if (EVP_DigestUpdate(digest.get(), chunk.get(), *n) != 1) return fail(digest_unavailable());
    done += *n;
    if (total != 0) {
      context.progress(std::min(1.0, static_cast<double>(done) / static_cast<double>(total)));
    }
  }

  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_DigestFinal_ex(digest.get(), value, &size) != 1) return fail(digest_unavailable());
  return hex(value, size);
}

Result<std::string> checksum_files(std::span<const std::filesystem::path> paths,
                                   const TaskContext& context) {
  uint64_t total = 0;
  for (const auto& path : paths) {
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec) total += size;
  }
  uint64_t done = 0;
  std::string text;
  for (const auto& path : paths) {
    auto digest = sha256_file(path, context, done, total);
    if (!digest) return fail(std::move(digest).error());
    if (!text.empty()) text += '\n';
    text += fmt::format("{}  {}", *digest, display_name(path));
  }
  return text;
}

}  // namespace tovik
