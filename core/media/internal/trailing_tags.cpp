#include "core/media/internal/trailing_tags.hpp"

#include <optional>
#include <string_view>

namespace tovik::media_internal {

namespace {

// Blocks walked from the end: one of each kind twice over is more than any tagger leaves.
constexpr int kMostBlocks = 10;

constexpr uint64_t kId3v1Bytes = 128;
constexpr uint64_t kEnhancedBytes = 227;
constexpr uint64_t kApeFooterBytes = 32;
constexpr uint64_t kId3v2FrameBytes = 10;
constexpr std::string_view kLyricsBegin = "LYRICSBEGIN";
constexpr std::string_view kLyrics1End = "LYRICSEND";
constexpr std::string_view kLyrics2End = "LYRICS200";
constexpr uint64_t kLyrics2SizeDigits = 6;
// A first version's lyrics are at most this long.
constexpr uint64_t kMostLyrics1Bytes = 5100;
// Enough of the end for the ID3v1 tag and every footer.
constexpr uint64_t kTailBytes = kId3v1Bytes;

uint32_t little_endian_32(std::string_view s, size_t at) {
  uint32_t value = 0;
  for (size_t i = 4; i-- > 0;)
    value = (value << 8) | static_cast<uint8_t>(s[at + i]);
  return value;
}

// Whether the file holds `mark` at `offset`.
Result<bool> holds_at(uint64_t offset, std::string_view mark, const ReadAt& read_at) {
  auto got = read_at(offset, mark.size());
  if (!got) return fail(std::move(got.error()));
  return *got == mark;
}

// Where a block ending at `end` begins, when `tail` (the bytes just before `end`) closes one;
// nothing when it closes none that holds together.
Result<std::optional<uint64_t>> block_start(uint64_t end, std::string_view tail,
                                            const ReadAt& read_at) {
  using Found = std::optional<uint64_t>;
  auto from_mark = [&](uint64_t start, std::string_view mark) -> Result<Found> {
    auto held = holds_at(start, mark, read_at);
    if (!held) return fail(std::move(held.error()));
    return *held ? Found(start) : Found();
  };

  if (tail.size() == kId3v1Bytes && tail.starts_with("TAG")) {
    const uint64_t start = end - kId3v1Bytes;
    if (start >= kEnhancedBytes) {
      auto enhanced = from_mark(start - kEnhancedBytes, "TAG+");
      if (!enhanced) return enhanced;
      if (*enhanced) return enhanced;
    }
    return Found(start);
  }

  if (tail.size() >= kApeFooterBytes) {
    const std::string_view footer = tail.substr(tail.size() - kApeFooterBytes);
    if (footer.starts_with("APETAGEX")) {
      constexpr uint32_t kHasHeader = 1u << 31;
      constexpr uint32_t kIsHeader = 1u << 29;
      const uint64_t size = little_endian_32(footer, 12);  // items and footer
      const uint32_t flags = little_endian_32(footer, 20);
      const uint64_t total = size + ((flags & kHasHeader) ? kApeFooterBytes : 0);
      if ((flags & kIsHeader) || size < kApeFooterBytes || total > end) return Found();
      if (!(flags & kHasHeader)) return Found(end - total);
      return from_mark(end - total, "APETAGEX");
    }
  }

  if (tail.size() >= kId3v2FrameBytes) {
    const std::string_view footer = tail.substr(tail.size() - kId3v2FrameBytes);
    if (footer.starts_with("3DI")) {
      uint64_t size = 0;
      for (size_t i = 6; i < 10; ++i) {
        const auto byte = static_cast<uint8_t>(footer[i]);
        if (byte & 0x80) return Found();
        size = (size << 7) | byte;
      }
      const uint64_t total = size + 2 * kId3v2FrameBytes;
      if (total > end) return Found();
      return from_mark(end - total, "ID3");
    }
  }

  if (tail.ends_with(kLyrics2End) && tail.size() >= kLyrics2End.size() + kLyrics2SizeDigits) {
    const std::string_view digits =
        tail.substr(tail.size() - kLyrics2End.size() - kLyrics2SizeDigits, kLyrics2SizeDigits);
    uint64_t size = 0;  // the block from its beginning mark up to its size
    for (char digit : digits) {
      if (digit < '0' || digit > '9') return Found();
      size = size * 10 + static_cast<uint64_t>(digit - '0');
    }
    const uint64_t total = size + kLyrics2SizeDigits + kLyrics2End.size();
    if (size < kLyricsBegin.size() || total > end) return Found();
    return from_mark(end - total, kLyricsBegin);
  }

  if (tail.ends_with(kLyrics1End)) {
    // Its beginning mark is the only thing that says where it starts.
    const uint64_t text_end = end - kLyrics1End.size();
    const uint64_t reach = kMostLyrics1Bytes + kLyricsBegin.size();
    const uint64_t from = text_end > reach ? text_end - reach : 0;
    auto text = read_at(from, static_cast<size_t>(text_end - from));
    if (!text) return fail(std::move(text.error()));
    const size_t begin = text->rfind(kLyricsBegin);
    if (begin == std::string::npos) return Found();
    return Found(from + begin);
  }
  return Found();
}

}  // namespace

Result<uint64_t> trailing_tags_start(uint64_t size, const ReadAt& read_at) {
  uint64_t end = size;
  for (int blocks = 0; blocks < kMostBlocks && end > 0; ++blocks) {
    const uint64_t length = end < kTailBytes ? end : kTailBytes;
    auto tail = read_at(end - length, static_cast<size_t>(length));
    if (!tail) return fail(std::move(tail.error()));
    // A file that shrank while it was read ends where the reading found its end.
    if (tail->size() != length) break;
    auto start = block_start(end, *tail, read_at);
    if (!start) return fail(std::move(start.error()));
    if (!*start) break;
    end = **start;
  }
  return end;
}

}  // namespace tovik::media_internal
