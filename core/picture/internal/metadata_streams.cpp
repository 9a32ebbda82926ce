#include "core/picture/internal/metadata_streams.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/picture/internal/codec.hpp"
#include "core/picture/internal/exif.hpp"

namespace tovik::picture_internal {

namespace {

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfImage = 0xD8;

bool payload_starts(std::span<const uint8_t> payload, std::string_view magic) {
  return payload.size() >= magic.size() &&
         std::memcmp(payload.data(), magic.data(), magic.size()) == 0;
}

// Segments whose payload can tell where, when and with what a picture was taken. The
// multi-picture index goes too: the pictures it points at (after the main picture's end) are not
// kept, and an index into nothing would send readers past the end of the file.
bool is_metadata_segment(uint8_t marker, std::span<const uint8_t> payload) {
  switch (marker) {
    case 0xE1:  // APP1: EXIF, XMP
    case 0xEC:  // APP12
    case 0xED:  // APP13: IPTC, Photoshop
    case 0xFE:  // COM
      return true;
    case 0xE2:  // APP2: a colour profile stays; a multi-picture index does not
      return payload_starts(payload, std::string_view("MPF\0", 4));
    default:
      return false;
  }
}

// Markers that stand alone, without a length: TEM and the restart markers.
bool is_standalone(uint8_t marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

uint32_t be16(std::span<const uint8_t> in, size_t at) {
  return (uint32_t{in[at]} << 8) | in[at + 1];
}
uint32_t be32(std::span<const uint8_t> in, size_t at) {
  return (be16(in, at) << 16) | be16(in, at + 2);
}

void append(std::vector<uint8_t>& out, std::span<const uint8_t> in, size_t from, size_t to) {
  out.insert(out.end(), in.begin() + static_cast<ptrdiff_t>(from),
             in.begin() + static_cast<ptrdiff_t>(to));
}

// The first byte after the fill bytes (FF) that may stand before a marker's own byte.
size_t skip_fill(std::span<const uint8_t> in, size_t at) {
  while (at < in.size() && in[at] == kMarker)
    ++at;
  return at;
}

// From the marker byte of the first start of scan on: the scans and the tables between them are
// copied, metadata segments among them left out, up to the main picture's end marker. A stream
// that ends before that marker is copied to its end; its decoding will tell.
std::optional<CleanedStream> clean_scans(std::span<const uint8_t> in, size_t marker_at,
                                         CleanedStream cleaned) {
  std::vector<uint8_t>& out = cleaned.bytes;
  const size_t size = in.size();
  // `at` is the byte of the marker at hand; `pos` is where the input not yet copied begins: the
  // FF of that marker, then, after it, the entropy-coded data that may follow.
  size_t pos = marker_at - 1;
  size_t at = marker_at;
  for (;;) {
    const uint8_t marker = in[at];
    if (marker == kEndOfImage) {
      out.push_back(kMarker);
      out.push_back(kEndOfImage);
      return cleaned;
    }
    if (is_standalone(marker) || marker == kStartOfImage) {
      out.push_back(kMarker);
      out.push_back(marker);
      pos = at + 1;
    } else {
      if (size - (at + 1) < 2) {
        append(out, in, pos, size);
        return cleaned;
      }
      const uint32_t length = be16(in, at + 1);
      if (length < 2) return std::nullopt;
      const size_t end = std::min(size, at + 1 + length);
      if (!is_metadata_segment(marker, in.subspan(at + 3, end - (at + 3)))) {
        out.push_back(kMarker);
        append(out, in, at, end);
      }
      pos = end;
    }
    // Entropy-coded data (or nothing) up to the next marker: FF 00 is a stuffed FF and the
    // restart markers belong to the data.
    size_t scan = pos;
    for (;;) {
      const auto* found = static_cast<const uint8_t*>(
          scan < size ? std::memchr(in.data() + scan, kMarker, size - scan) : nullptr);
      if (!found) {
        append(out, in, pos, size);
        return cleaned;
      }
      const size_t ff = static_cast<size_t>(found - in.data());
      const size_t next = skip_fill(in, ff + 1);
      if (next >= size) {
        append(out, in, pos, size);
        return cleaned;
      }
      if (in[next] == 0x00 || (in[next] >= 0xD0 && in[next] <= 0xD7)) {
        scan = next + 1;
        continue;
      }
      append(out, in, pos, ff);
      pos = ff;
      at = next;
      break;
    }
  }
}

}  // namespace

std::optional<CleanedStream> clean_jpeg(std::span<const uint8_t> in) {
  if (in.size() < 2) return std::nullopt;
  CleanedStream cleaned;
  cleaned.bytes.reserve(in.size());
  cleaned.bytes.push_back(kMarker);
  cleaned.bytes.push_back(kStartOfImage);
  bool seen_exif = false;
  const size_t size = in.size();
  size_t p = 2;
  for (;;) {
    if (size - p < 4 || in[p] != kMarker) return std::nullopt;
    const size_t at = skip_fill(in, p + 1);
    if (at >= size) return std::nullopt;
    const uint8_t marker = in[at];
    if (marker == kStartOfScan) return clean_scans(in, at, std::move(cleaned));
    if (is_standalone(marker)) {
      cleaned.bytes.push_back(kMarker);
      cleaned.bytes.push_back(marker);
      p = at + 1;
      continue;
    }
    if (marker == kStartOfImage || marker == kEndOfImage || size - at < 3) return std::nullopt;
    const uint32_t length = be16(in, at + 1);
    if (length < 2) return std::nullopt;
    const size_t end = std::min(size, at + 1 + length);
    const std::span<const uint8_t> payload = in.subspan(at + 3, end - (at + 3));
    if (marker == 0xE1 && !seen_exif && payload_starts(payload, std::string_view("Exif\0\0", 6))) {
      cleaned.orientation = exif_orientation(payload);
      seen_exif = true;
    }
    if (!is_metadata_segment(marker, payload)) {
      cleaned.bytes.push_back(kMarker);
      append(cleaned.bytes, in, at, end);
    }
    p = end;
  }
}

Result<CleanedStream> clean_png(std::span<const uint8_t> in) {
  static constexpr std::string_view kRemoved[] = {"eXIf", "iTXt", "zTXt", "tEXt", "tIME"};
  if (in.size() < 8) return fail(damaged(CodecFormat::png));
  CleanedStream cleaned;
  cleaned.bytes.reserve(in.size());
  append(cleaned.bytes, in, 0, 8);
  bool before_data = true;
  bool seen_exif = false;
  size_t pos = 8;
  while (in.size() - pos >= 12) {
    const uint64_t length = be32(in, pos);
    const std::string_view type(reinterpret_cast<const char*>(in.data() + pos + 4), 4);
    if (length + 12 > in.size() - pos) return fail(damaged(CodecFormat::png));
    const size_t end = pos + 12 + static_cast<size_t>(length);
    if (type == "IDAT") before_data = false;
    if (type == "eXIf" && before_data && !seen_exif) {
      cleaned.orientation = exif_orientation(in.subspan(pos + 8, static_cast<size_t>(length)));
      seen_exif = true;
    }
    if (std::find(std::begin(kRemoved), std::end(kRemoved), type) == std::end(kRemoved)) {
      append(cleaned.bytes, in, pos, end);
    }
    pos = end;
    if (type == "IEND") break;
  }
  return cleaned;
}

}  // namespace tovik::picture_internal
