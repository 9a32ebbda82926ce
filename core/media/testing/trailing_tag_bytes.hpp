// Test support: the tag blocks that taggers append to sound files, written byte by byte as their
// layouts lay them out (ID3v1 with its enhanced block, APE, Lyrics3, an ID3v2 tag with a footer).
// Not used by the engine; pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tovik::testing {

inline std::string little_endian_32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i)
    s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// An ID3v1 tag: "TAG" and `title`, padded to its 128 bytes.
inline std::string id3v1_tag(std::string_view title) {
  std::string tag = "TAG" + std::string(title);
  tag.resize(128, '\0');
  return tag;
}

// The enhanced block of 227 bytes that may stand before an ID3v1 tag.
inline std::string enhanced_id3v1_block(std::string_view title) {
  std::string block = "TAG+" + std::string(title);
  block.resize(227, '\0');
  return block;
}

// An APE tag of one item "Title" = `title`: the second version with its header when `header`,
// else only its footer (as the first version and some writers of the second leave it).
inline std::string ape_tag(std::string_view title, bool header, uint32_t version = 2000) {
  const std::string items = little_endian_32(static_cast<uint32_t>(title.size())) +
                            little_endian_32(0) + "Title" + std::string(1, '\0') +
                            std::string(title);
  const auto size = static_cast<uint32_t>(items.size() + 32);  // items and footer
  auto block = [&](uint32_t flags) {
    return "APETAGEX" + little_endian_32(version) + little_endian_32(size) + little_endian_32(1) +
           little_endian_32(flags) + std::string(8, '\0');
  };
  if (!header) return items + block(0);
  return block(0xA0000000) + items + block(0x80000000);
}

// A Lyrics3 block of the second version holding `lyrics`, with its size before its end mark.
inline std::string lyrics3_v2(std::string_view lyrics) {
  const std::string fields = fmt::format("LYR{:05}{}", lyrics.size(), lyrics);
  return fmt::format("LYRICSBEGIN{}{:06}LYRICS200", fields, 11 + fields.size());
}

// A Lyrics3 block of the first version, which states no size.
inline std::string lyrics3_v1(std::string_view lyrics) {
  return fmt::format("LYRICSBEGIN{}LYRICSEND", lyrics);
}

// An ID3v2.4 tag with a footer, as a tagger appends one to a file's end, holding `frames`.
inline std::string appended_id3v2_tag(std::string_view frames) {
  std::string sizes("\x04\x00\x10", 3);
  for (int shift = 21; shift >= 0; shift -= 7) {
    sizes += static_cast<char>((frames.size() >> shift) & 0x7F);
  }
  return "ID3" + sizes + std::string(frames) + "3DI" + sizes;
}

}  // namespace tovik::testing
