#include "core/media/media_container.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <unistd.h>

#include "core/base/held_sources.hpp"
#include "core/base/input_file.hpp"
#include "core/base/paths.hpp"

namespace tovik {

namespace {

// Enough of the head for every signature, and for a scan past junk before the first MPEG audio
// frame.
constexpr size_t kHeadBytes = 8192;
// How far into the head a first MPEG audio frame is looked for when the file does not start
// with one: some encoders and taggers leave a little junk before it.
constexpr size_t kFrameScanBytes = 4096;
// ID3v2 tags read past before the sound; files with more are not what a tagger writes.
constexpr int kMostTags = 4;

uint8_t byte_at(std::string_view s, size_t i) {
  return static_cast<uint8_t>(s[i]);
}

bool starts_with_at(std::string_view s, size_t at, std::string_view what) {
  return s.size() >= at + what.size() && s.substr(at, what.size()) == what;
}

// The ISO base media file format (MP4, MOV, M4A): a file starts with one of these boxes.
bool is_iso_media(std::string_view head) {
  constexpr std::string_view kBoxes[] = {"ftyp", "moov", "mdat", "free", "skip",
                                         "wide", "pnot", "junk", "uuid", "udta"};
  for (std::string_view box : kBoxes) {
    if (starts_with_at(head, 4, box)) return true;
  }
  return false;
}

bool is_riff(std::string_view head) {
  if (!(head.starts_with("RIFF") || head.starts_with("RF64") || head.starts_with("BW64"))) {
    return false;
  }
  return starts_with_at(head, 8, "WAVE") || starts_with_at(head, 8, "AVI ");
}

bool is_aiff(std::string_view head) {
  return head.starts_with("FORM") &&
         (starts_with_at(head, 8, "AIFF") || starts_with_at(head, 8, "AIFC"));
}

bool is_asf(std::string_view head) {
  constexpr std::string_view kHeaderGuid =
      "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00"
      "\x62\xCE\x6C";
  return head.starts_with(std::string_view(kHeaderGuid.data(), 16));
}

// An ADTS frame header (AAC): the 12-bit sync, layer 0, a known sample rate and a length that
// holds at least the header.
bool is_adts_frame(std::string_view s, size_t at) {
  if (s.size() < at + 7) return false;
  if (byte_at(s, at) != 0xFF || (byte_at(s, at + 1) & 0xF6) != 0xF0) return false;
  if (((byte_at(s, at + 2) >> 2) & 0x0F) > 12) return false;
  const unsigned length =
      ((byte_at(s, at + 3) & 0x03u) << 11) | (byte_at(s, at + 4) << 3) | (byte_at(s, at + 5) >> 5);
  return length >= 7;
}

// The length in bytes of the MPEG audio frame whose header starts at `at`; 0 for a header with
// no stated bit rate (free format), nothing when there is no valid header there.
std::optional<size_t> mpeg_audio_frame(std::string_view s, size_t at) {
  if (s.size() < at + 4) return std::nullopt;
  const uint8_t b1 = byte_at(s, at + 1);
  const uint8_t b2 = byte_at(s, at + 2);
  if (byte_at(s, at) != 0xFF || (b1 & 0xE0) != 0xE0) return std::nullopt;
  const unsigned version = (b1 >> 3) & 3;  // 0: MPEG 2.5, 1: reserved, 2: MPEG 2, 3: MPEG 1
  const unsigned layer = (b1 >> 1) & 3;    // 0: reserved, 1: III, 2: II, 3: I
  const unsigned rate_index = b2 >> 4;
  const unsigned sample_index = (b2 >> 2) & 3;
  if (version == 1 || layer == 0 || rate_index == 15 || sample_index == 3) return std::nullopt;
  if (rate_index == 0) return size_t{0};

  constexpr std::array<std::array<uint16_t, 15>, 5> kKilobits = {{
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // 1, I
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // 1, II
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // 1, III
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // 2, I
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // 2, II and III
  }};
  constexpr std::array<unsigned, 3> kMpeg1Rates = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  const size_t row = mpeg1 ? 3 - layer : (layer == 3 ? 3 : 4);
  const size_t bits = size_t{kKilobits[row][rate_index]} * 1000;
  // MPEG 2 halves the first version's rates and MPEG 2.5 quarters them.
  const size_t rate = kMpeg1Rates[sample_index] >> (mpeg1 ? 0 : (version == 2 ? 1 : 2));
  const size_t padding = (b2 >> 1) & 1;
  if (layer == 3) return (12 * bits / rate + padding) * 4;
  if (layer == 1 && !mpeg1) return 72 * bits / rate + padding;
  return 144 * bits / rate + padding;
}

// Sound made of frames: one at the very start, or, after a little junk, one that the next frame
// follows where its length says.
bool is_audio_frames(std::string_view head) {
  if (mpeg_audio_frame(head, 0) || is_adts_frame(head, 0)) return true;
  const size_t end = std::min(head.size(), kFrameScanBytes);
  for (size_t at = 1; at < end; ++at) {
    if (byte_at(head, at) != 0xFF) continue;
    auto length = mpeg_audio_frame(head, at);
    if (length && *length > 0 && mpeg_audio_frame(head, at + *length)) return true;
  }
  return false;
}

// The whole length of the ID3v2 tag at the start of `head`, header and footer included; nothing
// when it holds none.
std::optional<uint64_t> id3_length(std::string_view head) {
  if (head.size() < 10 || !head.starts_with("ID3")) return std::nullopt;
  uint64_t size = 0;
  for (size_t i = 6; i < 10; ++i) {
    if (byte_at(head, i) & 0x80) return std::nullopt;
    size = (size << 7) | byte_at(head, i);
  }
  const bool footer = byte_at(head, 5) & 0x10;
  return 10 + size + (footer ? 10 : 0);
}

CoreError refused(const std::filesystem::path& file, MediaRefusal refusal) {
  if (refusal == MediaRefusal::probe) {
    return error_from_message(fmt::format("Couldn't read {} as media.", display_name(file)));
  }
  // ffmpeg names its input by the path it was given, which media_path_argument makes absolute.
  std::error_code ec;
  const std::filesystem::path given = std::filesystem::absolute(file, ec);
  return error_from_message(fmt::format("FFmpeg: {}: Invalid data found when processing input",
                                        (ec ? file : given).native()));
}

}  // namespace

bool is_media_container(std::string_view head) {
  if (head.starts_with("\x1A\x45\xDF\xA3") || head.starts_with("OggS") ||
      head.starts_with("fLaC") || head.starts_with("GIF87a") || head.starts_with("GIF89a")) {
    return true;
  }
  return is_iso_media(head) || is_riff(head) || is_aiff(head) || is_asf(head) ||
         is_audio_frames(head);
}

Result<void> check_media_container(const std::filesystem::path& file, MediaRefusal refusal) {
  // Refuses anything but a regular file with the sentence every reader gives.
  auto opened = InputFile::open(file);
  if (!opened) {
    // A held source is handed over as the file its hold found, so one that was not found has
    // nothing to hand over; a name not held may be left to the program.
    if (opened.error().io_code() == std::errc::no_such_file_or_directory && !held_source(file)) {
      return {};
    }
    return fail(std::move(opened.error()));
  }

  std::string head(kHeadBytes, '\0');
  uint64_t offset = 0;
  for (int tags = 0;; ++tags) {
    ssize_t got;
    do {
      got = ::pread(opened->fd(), head.data(), kHeadBytes, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      return fail(CoreError::io(std::error_code(errno, std::system_category()), FileStep::read,
                                display_name(file)));
    }
    std::string_view read(head.data(), static_cast<size_t>(got));
    auto tag = id3_length(read);
    if (!tag) {
      // Taggers may pad past the size they state.
      if (offset > 0) read.remove_prefix(std::min(read.find_first_not_of('\0'), read.size()));
      if (is_media_container(read)) return {};
      break;
    }
    if (tags == kMostTags) break;
    offset += *tag;
  }
  return fail(refused(file, refusal));
}

}  // namespace tovik
