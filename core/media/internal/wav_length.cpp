#include "core/media/internal/wav_length.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/base/input_file.hpp"

namespace tovik::media_internal {

namespace {

// Where the header is looked for: a "LIST" or "bext" chunk before the sound is seldom longer.
constexpr size_t kHeadBytes = 64 * 1024;

uint32_t u32_at(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return v;
}

uint16_t u16_at(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                               (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

// Encodings whose byte rate is exact: integer PCM, floating-point PCM, A-law, mu-law, and the
// extensible form, which names one of these by its sub-format.
bool constant_rate(uint16_t tag) {
  return tag == 1 || tag == 3 || tag == 6 || tag == 7 || tag == 0xFFFE;
}

}  // namespace

std::optional<double> wav_length_from_header(std::string_view head, uint64_t file_size) {
  if (head.size() < 12 || head.substr(0, 4) != "RIFF" || head.substr(8, 4) != "WAVE") {
    return std::nullopt;
  }
  std::optional<uint32_t> byte_rate;
  // Each chunk: four letters, a little-endian size, the body, a pad byte after an odd size.
  for (size_t at = 12; at + 8 <= head.size();) {
    const std::string_view id = head.substr(at, 4);
    const uint32_t size = u32_at(head, at + 4);
    const size_t body = at + 8;
    if (id == "fmt ") {
      if (size < 16 || body + 16 > head.size()) return std::nullopt;
      if (!constant_rate(u16_at(head, body))) return std::nullopt;
      byte_rate = u32_at(head, body + 8);
    } else if (id == "data") {
      if (!byte_rate || *byte_rate == 0 || size == 0 || size == 0xFFFFFFFF) return std::nullopt;
      const uint64_t held = file_size > body ? file_size - body : 0;
      const uint64_t bytes = std::min<uint64_t>(size, held);
      if (bytes == 0) return std::nullopt;
      return static_cast<double>(bytes) / static_cast<double>(*byte_rate);
    }
    at = body + size + (size & 1u);
  }
  return std::nullopt;
}

std::optional<double> wav_length(const std::filesystem::path& file) {
  auto input = InputFile::open(file);
  if (!input) return std::nullopt;
  std::string head(kHeadBytes, '\0');
  size_t filled = 0;
  // The first twelve bytes alone tell another kind of file, which is then read no further.
  for (size_t want : {size_t{12}, head.size()}) {
    while (filled < want) {
      auto got = input->read_some(head.data() + filled, want - filled);
      if (!got || *got == 0) break;
      filled += *got;
    }
    if (filled < 12 || head.compare(0, 4, "RIFF") != 0 || head.compare(8, 4, "WAVE") != 0) {
      return std::nullopt;
    }
  }
  head.resize(filled);
  return wav_length_from_header(head, input->size());
}

}  // namespace tovik::media_internal
