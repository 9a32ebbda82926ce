// Hostile pictures: files made to cost far more memory or time than their size suggests. Each
// opening runs in a child process, so that its peak resident size can be measured apart from the
// rest of the tests and a hang ends at a limit of processor time instead of stalling the run.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include "core/picture/internal/codec.hpp"
#include "core/picture/internal/heif.hpp"
#include "core/picture/internal/svg.hpp"
#include "core/picture/metadata_removal.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/picture_conversion.hpp"
#include "core/picture/testing/pictures.hpp"
#include "core/picture/testing/streams.hpp"
#include "core/testing/child_run.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using testing::be16;
using testing::be32;
using testing::le16;
using testing::le32;
using testing::png_chunk;
using testing::ScratchFolder;

// A decoding may hold the limit's worth of memory; the allocator, the sanitizers' shadow and the
// libraries' own tables come on top, and those stay well under this.
constexpr long kOverheadKib = 64 * 1024;
constexpr long kLimitKib = static_cast<long>(picture_internal::kDecodeMemoryLimit / 1024);
// Processor time, not the clock's: a busy machine slows the opening without adding to it. Generous
// for the sanitizers; a hostile file that hangs passes it.
constexpr rlim_t kCpuSeconds = 20;
constexpr unsigned kWaitSeconds = 300;

struct Outcome {
  bool finished = false;  // within the processor time
  bool opened = false;
  uint32_t width = 0, height = 0;
  std::string message;  // the failure's text, or "" when opened
  long peak_kib = 0;    // the child's maximum resident size
  double cpu_seconds = 0;
};

// Runs `open` in a child and reports how it ended. The pipe carries the outcome back.
Outcome in_child(const std::function<Result<Picture>()>& open) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    // Past the soft limit the kernel sends SIGXCPU, which ends the child unreported.
    const rlimit cpu{kCpuSeconds, kCpuSeconds + 5};
    setrlimit(RLIMIT_CPU, &cpu);
    // A child that waits without working (a named pipe that never gets a writer) takes no
    // processor time; this generous last resort ends it unreported.
    alarm(kWaitSeconds);
    Result<Picture> picture = open();
    std::string report = picture ? "1 " + std::to_string(picture->width()) + " " +
                                       std::to_string(picture->height()) + " "
                                 : "0 0 0 " + error_text(picture.error());
    size_t at = 0;
    while (at < report.size()) {
      const ssize_t n = write(pipe_ends[1], report.data() + at, report.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(pipe_ends[1]);
  Outcome out;
  if (child < 0) {
    close(pipe_ends[0]);
    return out;
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<size_t>(n));
  close(pipe_ends[0]);
  out.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0 && report.size() >= 6;
  out.peak_kib = usage.ru_maxrss;
  out.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (!out.finished) return out;
  unsigned long w = 0, h = 0;
  int consumed = 0;
  int flag = 0;
  std::sscanf(report.c_str(), "%d %lu %lu %n", &flag, &w, &h, &consumed);
  out.opened = flag == 1;
  out.width = static_cast<uint32_t>(w);
  out.height = static_cast<uint32_t>(h);
  out.message = report.substr(static_cast<size_t>(consumed));
  return out;
}

// A zlib stream of `rows` rows of `row` zero bytes, each behind a zero filter byte, made a row
// at a time so that no picture-sized buffer is needed to make it.
std::string zero_rows(size_t row, size_t rows) {
  z_stream z{};
  deflateInit(&z, 1);
  std::vector<Bytef> line(row + 1, 0);
  std::string out;
  std::vector<Bytef> chunk(1 << 16);
  for (size_t y = 0; y <= rows; ++y) {
    const bool last = y == rows;
    z.next_in = line.data();
    z.avail_in = last ? 0 : static_cast<uInt>(line.size());
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

std::string png_head(uint32_t w, uint32_t h, uint8_t type) {
  const std::string ihdr = be32(w) + be32(h) + std::string{8, static_cast<char>(type), 0, 0, 0};
  return "\x89PNG\r\n\x1A\n" + png_chunk("IHDR", ihdr);
}

// 1 x 1 gray behind `count` compressed text chunks that each inflate to about 7.5 MB.
std::string png_behind_text(int count) {
  const std::string text(7'500'000, 'x');
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
            reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 9);
  packed.resize(size);
  const std::string chunk = png_chunk("zTXt", std::string("Comment\0\0", 9) + packed);
  std::string png = png_head(1, 1, 0);
  for (int i = 0; i < count; ++i)
    png += chunk;
  return png + png_chunk("IDAT", zero_rows(1, 1)) + png_chunk("IEND", "");
}

std::string rgb_png(uint32_t side) {
  return png_head(side, side, 2) + png_chunk("IDAT", zero_rows(size_t{side} * 3, side)) +
         png_chunk("IEND", "");
}

std::string ico_around(const std::string& image) {
  return std::string("\0\0\1\0\1\0", 6) + std::string("\0\0\0\0\1\0\x20\0", 8) +
         le32(static_cast<uint32_t>(image.size())) + le32(22) + image;
}

// An 8-bit run-length BMP of side x side whose runs end at once: 62 bytes in all.
std::string rle8_bmp(uint32_t side) {
  std::string info = le32(40) + le32(side) + le32(side) + le16(1) + le16(8) + le32(1) + le32(4) +
                     le32(2835) + le32(2835) + le32(1) + le32(0);
  const std::string palette("\x10\x20\x30\0", 4);
  const std::string runs("\0\1\0\0", 4);  // end of the picture
  const uint32_t offset = 14 + 40 + 4;
  return "BM" + le32(offset + 4) + le32(0) + le32(offset) + info + palette + runs;
}

// The LZW data of a frame that is all index 0 with at least `pixels` pixels, each code one
// pixel longer than the one before (the least data for the most pixels short of a full table).
std::string lzw_zeros(uint64_t pixels) {
  std::string bits_out;
  uint32_t acc = 0, filled = 0;
  auto put = [&](uint32_t code, uint32_t width) {
    acc |= code << filled;
    filled += width;
    while (filled >= 8) {
      bits_out += static_cast<char>(acc & 0xFF);
      acc >>= 8;
      filled -= 8;
    }
  };
  const uint32_t clear = 4, end = 5;
  uint32_t width = 3, next = 6, max_code = 8;
  uint64_t made = 0;
  put(clear, width);
  // The decoder widens its codes once the count of codes read passes the table's size.
  auto after_code = [&] {
    if (++next > max_code && width < 12) {
      max_code <<= 1;
      ++width;
    }
  };
  uint32_t code = 0;
  uint64_t length = 1;
  while (made < pixels) {
    put(code, width);
    after_code();
    made += length;
    ++length;
    code = code == 0 ? 6 : code + 1;
    if (code >= 4000) {
      put(clear, width);
      width = 3, next = 6, max_code = 8, code = 0, length = 1;
      continue;
    }
  }
  put(end, width);
  if (filled) bits_out += static_cast<char>(acc & 0xFF);
  std::string blocks(1, '\x02');  // minimum code size
  for (size_t at = 0; at < bits_out.size(); at += 255) {
    const std::string part = bits_out.substr(at, 255);
    blocks += static_cast<char>(part.size());
    blocks += part;
  }
  return blocks + std::string(1, '\0');
}

// A 1 x 1 screen with one frame of w x h at (0, 0); the frame's data covers its first line.
std::string gif_big_frame(uint32_t w, uint32_t h, bool interlaced) {
  std::string gif = "GIF89a" + le16(1) + le16(1) + std::string("\0\0\0", 3);
  gif += "," + le16(0) + le16(0) + le16(static_cast<uint16_t>(w)) + le16(static_cast<uint16_t>(h));
  gif += static_cast<char>(interlaced ? 0xC0 : 0x80);  // a local table of two colours
  gif += std::string("\x11\x22\x33\x44\x55\x66", 6);
  return gif + lzw_zeros(w) + ";";
}

// An animation of one 16 x 16 frame on a canvas of side x side.
std::string webp_small_frame(uint32_t side) {
  std::vector<uint8_t> rgba(16 * 16 * 4, 200);
  uint8_t* frame = nullptr;
  const size_t frame_size = WebPEncodeLosslessRGBA(rgba.data(), 16, 16, 64, &frame);
  WebPMux* mux = WebPMuxNew();
  WebPMuxFrameInfo info{};
  info.bitstream = {frame, frame_size};
  info.id = WEBP_CHUNK_ANMF;
  info.duration = 100;
  info.dispose_method = WEBP_MUX_DISPOSE_NONE;
  info.blend_method = WEBP_MUX_BLEND;
  WebPMuxPushFrame(mux, &info, 1);
  WebPMuxSetCanvasSize(mux, static_cast<int>(side), static_cast<int>(side));
  WebPMuxAnimParams params{0, 0};
  WebPMuxSetAnimationParams(mux, &params);
  WebPData assembled{};
  WebPMuxAssemble(mux, &assembled);
  std::string out(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  WebPFree(frame);
  return out;
}

// A gray JPEG of side x side marked with EXIF orientation 6, written a row at a time.
std::string turned_gray_jpeg(uint32_t side) {
  const std::string jpeg = testing::libjpeg_file(
      side, side, 1, 10, [](jpeg_compress_struct& info) { info.dct_method = JDCT_IFAST; },
      [side](uint32_t, JSAMPLE* row) { std::memset(row, 128, side); });
  return testing::jpeg_with_orientation(jpeg, 6);
}

// An SVG whose one entity of `entity_bytes` is used `uses` times.
std::string svg_entity_bomb(size_t entity_bytes, int uses) {
  std::string svg = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY big \"" +
                    std::string(entity_bytes, 'a') +
                    "\">]><svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><text>";
  for (int i = 0; i < uses; ++i)
    svg += "&big;";
  return svg + "</text></svg>";
}

// A drawing of 1000 x 1000 whose whole area is blurred `blurs` times over.
std::string svg_blurs(int blurs) {
  std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='1000'><filter id='f'>";
  for (int i = 0; i < blurs; ++i)
    svg += "<feGaussianBlur stdDeviation='1000'/>";
  return svg + "</filter><rect width='1000' height='1000' filter='url(#f)'/></svg>";
}

// A drawing that shows the file `name` beside it.
std::string svg_linking(std::string_view name) {
  return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
         "width='10' height='10'><image xlink:href='" +
         std::string(name) + "' width='10' height='10'/></svg>";
}

// A drawing whose convolution kernel is larger than the renderer takes without ending the
// process.
std::string svg_wide_kernel() {
  std::string kernel;
  for (int i = 0; i < 441; ++i)
    kernel += "1 ";
  return "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><filter id='f'>"
         "<feConvolveMatrix order='21' kernelMatrix='" +
         kernel + "'/></filter><rect width='10' height='10' filter='url(#f)'/></svg>";
}

// A filter, then a million texts that never end: each text's content is looked for up to an end
// tag that is not there.
std::string svg_unended_texts() {
  std::string doc =
      "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><filter "
      "id='f'/>";
  for (int i = 0; i < 1'000'000; ++i)
    doc += "<text>a";
  return doc;
}

// Entropy-coded bits, most significant first, a zero byte stuffed after each FF; the last byte
// is filled with ones.
class JpegBits {
 public:
  void put(uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      byte_ = static_cast<uint8_t>((byte_ << 1) | ((value >> i) & 1));
      if (++filled_ == 8) {
        out_ += static_cast<char>(byte_);
        if (byte_ == 0xFF) out_ += '\0';
        byte_ = 0;
        filled_ = 0;
      }
    }
  }
  std::string done() {
    if (filled_ != 0) put((1u << (8 - filled_)) - 1, 8 - filled_);
    return std::move(out_);
  }

 private:
  std::string out_;
  uint8_t byte_ = 0;
  int filled_ = 0;
};

// A progressive JPEG of side x side (a multiple of 16), gray or YCbCr sampled 4:2:0: one scan of
// every DC coefficient, then `ac_scans` scans of the luma's first AC coefficient. Every
// coefficient is zero, so an AC scan is a few runs of empty blocks, some 30 bytes, yet each is a
// pass over every block of the picture.
std::string many_scan_jpeg(uint32_t side, int ac_scans, bool colour) {
  const uint16_t s = static_cast<uint16_t>(side);
  const std::string nothing(1, '\0');
  std::string jpeg = "\xFF\xD8" + testing::jpeg_segment(0xDB, nothing + std::string(64, '\1'));
  std::string frame = "\x08" + be16(s) + be16(s);
  frame += colour ? std::string("\x03\x01\x22", 3) + nothing + "\x02\x11" + nothing + "\x03\x11" +
                        nothing
                  : std::string("\x01\x01\x11", 3) + nothing;
  jpeg += testing::jpeg_segment(0xC2, frame);
  // DC: the one difference 0, coded as the bit 0. AC: a run of 2^r to 2^(r+1) - 1 empty blocks
  // for each r up to 14, coded in four bits and r more.
  std::string dc_counts(16, '\0'), ac_counts(16, '\0'), ac_symbols;
  dc_counts[0] = 1;
  ac_counts[3] = 15;
  for (int r = 0; r < 15; ++r)
    ac_symbols += static_cast<char>(r << 4);
  jpeg += testing::jpeg_segment(0xC4, nothing + dc_counts + nothing);
  jpeg += testing::jpeg_segment(0xC4, "\x10" + ac_counts + ac_symbols);
  const uint64_t luma = uint64_t{side / 8} * (side / 8);
  const uint64_t blocks = colour ? luma + 2 * (luma / 4) : luma;
  jpeg += testing::jpeg_segment(0xDA, colour ? std::string("\x03\x01", 2) + nothing + "\x02" +
                                                   nothing + "\x03" + nothing + std::string(3, '\0')
                                             : std::string("\x01\x01", 2) + std::string(4, '\0'));
  JpegBits dc;
  for (uint64_t i = 0; i < blocks; ++i)
    dc.put(0, 1);
  jpeg += dc.done();
  JpegBits ac;
  for (uint64_t left = luma; left > 0;) {
    const uint64_t run = std::min<uint64_t>(left, 32767);
    int r = 0;
    while ((uint64_t{2} << r) <= run)
      ++r;
    ac.put(static_cast<uint32_t>(r), 4);
    ac.put(static_cast<uint32_t>(run - (uint64_t{1} << r)), r);
    left -= run;
  }
  const std::string ac_scan =
      testing::jpeg_segment(0xDA, std::string("\x01\x01", 2) + nothing + "\x01\x01" + nothing) +
      ac.done();
  for (int i = 0; i < ac_scans; ++i)
    jpeg += ac_scan;
  return jpeg + "\xFF\xD9";
}

Result<Picture> decode_text(const std::string& bytes) {
  return decode_picture_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

TEST(HostilePictures, MemoryAndTimeStayBounded) {
  const std::string too_large =
      "The picture is too large: opening it would need more than 512 MiB of memory.";
  ScratchFolder dir;
  ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  const struct Row {
    const char* name;
    std::function<std::string()> make;
    bool svg;
    bool opens;
    uint32_t width, height;
    std::string message;  // part of the failure's text
  } rows[] = {
      {"1 x 1 PNG behind 200 text chunks of 7.5 MB", [] { return png_behind_text(200); }, false,
       true, 1, 1, ""},
      {"SVG entity of 50 KB used 20,000 times", [] { return svg_entity_bomb(50'000, 20'000); },
       true, false, 0, 0, "Couldn't read the SVG: its entities"},
      {"SVG of 200 blurs of deviation 1000 over the whole drawing", [] { return svg_blurs(200); },
       true, false, 0, 0, "Couldn't read the SVG: its filters would take too long to draw."},
      {"SVG showing a named pipe beside it", [] { return svg_linking("pipe.png"); }, true, true,
       2048, 2048, ""},
      {"SVG showing a device through an absolute address",
       [] { return svg_linking("file:///dev/zero"); }, true, true, 2048, 2048, ""},
      {"SVG with a convolution kernel of 21 x 21", svg_wide_kernel, true, false, 0, 0,
       "Couldn't read the SVG: it holds a convolution kernel of more than 400 numbers"},
      {"SVG of a filter and a million texts without an end", svg_unended_texts, true, false, 0, 0,
       "Couldn't read hostile.svg: its groups and references nest too deeply to draw."},
      {"GIF with a 1 x 1 screen and a 65535 x 65535 frame",
       [] { return gif_big_frame(65535, 65535, false); }, false, true, 1, 1, ""},
      {"interlaced GIF with a 1 x 1 screen and a 65535 x 65535 frame",
       [] { return gif_big_frame(65535, 65535, true); }, false, false, 0, 0, too_large},
      {"animated WebP: 16 x 16 frame on an 11000 x 11000 canvas",
       [] { return webp_small_frame(11000); }, false, true, 11000, 11000, ""},
      {"ICO holding a 9459 x 9459 RGB PNG", [] { return ico_around(rgb_png(9459)); }, false, false,
       0, 0, too_large},
      {"RLE8 BMP of 13377 x 13377 in 62 bytes", [] { return rle8_bmp(13377); }, false, false, 0, 0,
       too_large},
      {"22000 x 22000 gray JPEG turned by EXIF", [] { return turned_gray_jpeg(22000); }, false,
       false, 0, 0, too_large},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string bytes = row.make();
    const auto path = dir.write(row.svg ? "hostile.svg" : "hostile.bin", bytes);
    // What the child shares with this process at the fork is not the opening's.
    const Outcome base = in_child([] { return Result<Picture>(Picture()); });
    const Outcome out =
        in_child([&] { return row.svg ? render_svg(path, kSvgTarget) : decode_text(bytes); });
    const long used = out.peak_kib - base.peak_kib;
    std::printf("%-64s peak %6ld MiB above the test's own, %5.1f s of processor time\n", row.name,
                used / 1024, out.cpu_seconds);
    EXPECT_TRUE(out.finished) << "no end within " << kCpuSeconds << " s of processor time";
    if (!out.finished) continue;
    EXPECT_LE(used, kLimitKib + kOverheadKib);
    EXPECT_EQ(out.opened, row.opens) << out.message;
    if (row.opens) {
      EXPECT_EQ(out.width, row.width);
      EXPECT_EQ(out.height, row.height);
    } else {
      EXPECT_NE(out.message.find(row.message), std::string::npos) << out.message;
      EXPECT_EQ(out.message.find('\n'), std::string::npos) << out.message;
    }
  }
}

// The largest picture each format's header can state, over a few bytes of anything else.

std::string png_stating(uint32_t w, uint32_t h, uint8_t depth, uint8_t type) {
  const std::string ihdr =
      be32(w) + be32(h) + std::string{static_cast<char>(depth), static_cast<char>(type), 0, 0, 0};
  return "\x89PNG\r\n\x1A\n" + png_chunk("IHDR", ihdr) + png_chunk("IDAT", zero_rows(1, 1)) +
         png_chunk("IEND", "");
}

// A 16 x 16 JPEG whose frame header is made to state w x h, its end marker cut off.
std::string jpeg_stating(uint16_t w, uint16_t h, bool progressive) {
  const std::string small = testing::libjpeg_file(
      16, 16, 3, 50,
      [progressive](jpeg_compress_struct& info) {
        if (progressive) jpeg_simple_progression(&info);
      },
      [](uint32_t, JSAMPLE* row) { std::memset(row, 90, 16 * 3); });
  testing::JpegParts parts = testing::jpeg_parts(small);
  std::string out = "\xFF\xD8";
  for (std::string& segment : parts.segments) {
    const uint8_t marker = static_cast<uint8_t>(segment[1]);
    if (marker == 0xC0 || marker == 0xC2) segment.replace(5, 4, be16(h) + be16(w));
    out += segment;
  }
  return out + parts.scans.substr(0, parts.scans.size() - 2);
}

// A screen of w x h with one frame of 1 x 1.
std::string gif_stating(uint16_t w, uint16_t h) {
  std::string gif = "GIF89a" + le16(w) + le16(h) + std::string("\0\0\0", 3);
  gif += "," + le16(0) + le16(0) + le16(1) + le16(1) + "\x80";
  gif += std::string("\x11\x22\x33\x44\x55\x66", 6);
  return gif + lzw_zeros(1) + ";";
}

// An animation whose canvas is made to state w x h (each at most 2^24).
std::string webp_canvas_stating(uint32_t w, uint32_t h) {
  // A frame smaller than its canvas keeps the file an animation.
  std::string webp = webp_small_frame(32);
  const size_t at = webp.find("VP8X") + 12;
  auto le24 = [](uint32_t v) { return le32(v).substr(0, 3); };
  webp.replace(at, 6, le24(w - 1) + le24(h - 1));
  return webp;
}

// A still lossless picture whose header is made to state w x h (each at most 2^14).
std::string webp_lossless_stating(uint32_t w, uint32_t h) {
  std::vector<uint8_t> rgba(16 * 16 * 4, 200);
  uint8_t* encoded = nullptr;
  const size_t size = WebPEncodeLosslessRGBA(rgba.data(), 16, 16, 64, &encoded);
  std::string webp(reinterpret_cast<const char*>(encoded), size);
  WebPFree(encoded);
  // After the chunk's name and size, a signature byte, then 14 bits of each side less one.
  const size_t at = webp.find("VP8L") + 9;
  const uint32_t fields = (w - 1) | ((h - 1) << 14) | (1u << 28);
  webp.replace(at, 4, le32(fields));
  return webp;
}

// A little-endian TIFF of one 8-bit gray strip of a single byte, stating w x h.
std::string tiff_stating(uint32_t w, uint32_t h) {
  auto entry = [](uint16_t tag, uint16_t type, uint32_t value) {
    return le16(tag) + le16(type) + le32(1) +
           (type == 3 ? le16(static_cast<uint16_t>(value)) + le16(0) : le32(value));
  };
  constexpr uint16_t kShort = 3, kLong = 4;
  constexpr uint32_t kEntries = 9;
  const uint32_t data_at = 8 + 2 + kEntries * 12 + 4;
  return std::string("II*\0", 4) + le32(8) + le16(kEntries) + entry(256, kLong, w) +
         entry(257, kLong, h) + entry(258, kShort, 8) + entry(259, kShort, 1) +
         entry(262, kShort, 1) + entry(273, kLong, data_at) + entry(277, kShort, 1) +
         entry(278, kLong, h) + entry(279, kLong, 1) + le32(0) + std::string(1, '\0');
}

// An AVIF of 8 x 8 whose stated size (its ispe box) is made w x h.
std::string avif_stating(uint32_t w, uint32_t h) {
  Result<std::vector<uint8_t>> bytes = picture_internal::heif_bytes(
      testing::pattern(8, 8, PixelLayout::rgb8), {heif_compression_AV1, 50, 9});
  if (!bytes) {
    ADD_FAILURE() << error_text(bytes.error());
    return {};
  }
  std::string avif = testing::as_string(*bytes);
  avif.replace(avif.find("ispe") + 8, 8, be32(w) + be32(h));
  return avif;
}

std::string svg_stating(std::string_view w, std::string_view h) {
  return fmt::format("<svg xmlns='http://www.w3.org/2000/svg' width='{}' height='{}'/>", w, h);
}

// Each format's widest header, over every road that opens a picture file (the metadata tool's
// own among them): refused from the header with the bound's sentence, no buffer of the stated
// size ever asked for (the sanitizers end the process at an allocation of gigabytes), while
// inspecting still reads the stated size.
TEST(HostilePictures, TheWidestHeadersAreRefusedBeforeAnyBufferIsSized) {
  const std::string too_large =
      "The picture is too large: opening it would need more than 512 MiB of memory.";
  // What the work may add to the child's resident size: libraries' tables, fonts, the
  // sanitizers' own; a picture of the stated size would take gigabytes.
  constexpr long kHeaderOnlyKib = 48 * 1024;
  constexpr uint32_t kWidest31 = 2147483647;
  const struct Row {
    const char* file;
    std::function<std::string()> make;
    std::string size;  // what read_picture_size gives, or its failure
    // Failures; an empty one is the header's refusal for the file's name.
    std::string opening = {};
    std::string preview = {};
    std::string conversion = {};
    std::string metadata = {};
  } rows[] = {
      {"wide.png", [] { return png_stating(kWidest31, 1, 8, 6); }, "2147483647 x 1"},
      {"square.png", [] { return png_stating(kWidest31, kWidest31, 8, 6); },
       "2147483647 x 2147483647"},
      // The widest libpng is let read: a 16-bit RGBA row of 1.4 GB.
      {"deep.png", [] { return png_stating(178956970, 1, 16, 6); }, "178956970 x 1"},
      // Decoded to fit, an eighth of each side is within the bound; the few bytes that follow
      // the header are not.
      {"wide.jpg", [] { return jpeg_stating(65500, 65500, false); }, "65500 x 65500", "",
       "The JPEG file is damaged."},
      // Progressive coefficients are held at the stored size whatever the scale.
      {"progressive.jpg", [] { return jpeg_stating(65500, 65500, true); }, "65500 x 65500", "",
       too_large},
      {"wide.gif", [] { return gif_stating(65535, 65535); }, "65535 x 65535"},
      {"canvas.webp", [] { return webp_canvas_stating(16777216, 255); }, "16777216 x 255"},
      {"lossless.webp", [] { return webp_lossless_stating(16384, 16384); }, "16384 x 16384"},
      {"wide.tif", [] { return tiff_stating(4294967295, 1); }, "4294967295 x 1"},
      // The largest square libtiff reads: at 2^32 - 1 a side it refuses the strip's size itself.
      {"square.tif", [] { return tiff_stating(kWidest31, kWidest31); }, "2147483647 x 2147483647"},
      {"wide.bmp", [] { return rle8_bmp(kWidest31); }, "2147483647 x 2147483647"},
      {"square.ico", [] { return ico_around(png_stating(kWidest31, kWidest31, 8, 6)); },
       "2147483647 x 2147483647"},
      {"wide.avif", [] { return avif_stating(kWidest31, kWidest31); },
       "Couldn't read wide.avif: The picture's format isn't one that can be read.", "", "",
       "Couldn't read wide.avif: " + too_large},
      {"wide.svg", [] { return svg_stating("2147483647", "1"); },
       "Couldn't read wide.svg: The picture's format isn't one that can be read.",
       "The SVG is too large.", "The SVG is too large.", "The SVG is too large.",
       "Unsupported picture."},
      {"square.svg", [] { return svg_stating("2147483647", "2147483647"); },
       "Couldn't read square.svg: The picture's format isn't one that can be read.",
       "The SVG is too large.", "The SVG is too large.", "The SVG is too large.",
       "Unsupported picture."},
      // Rows of up to 2^31 - 1 bytes, and 2 GiB in all.
      {"long.svg", [] { return svg_stating("536870911", "1"); },
       "Couldn't read long.svg: The picture's format isn't one that can be read.",
       "The SVG is too large.", "The SVG is too large.", "The SVG is too large.",
       "Unsupported picture."},
  };
  ScratchFolder dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string bytes = row.make();
    const auto path = dir.write(row.file, bytes);
    const auto output = dir / "out.png";
    const std::string opening = row.opening.empty()
                                    ? fmt::format("Couldn't read {}: {}", row.file, too_large)
                                    : row.opening;
    const std::string preview = row.preview.empty() ? opening : row.preview;
    const std::string conversion =
        row.conversion.empty()
            ? fmt::format("{} is too large to convert: it would need more than 512 MiB of memory.",
                          row.file)
            : row.conversion;
    const struct Road {
      const char* name;
      std::function<std::string()> run;
      std::string expected;
    } roads[] = {
        {"open_picture",
         [&] {
           Result<Picture> opened = open_picture(path);
           return opened ? std::string("opened") : error_text(opened.error());
         },
         opening},
        {"preview",
         [&] {
           Result<FittingPicture> fitted = open_picture_to_fit(path, 2048);
           if (!fitted) return error_text(fitted.error());
           Result<std::string> url = picture_data_url(fitted->picture);
           return url ? std::string("shown") : error_text(url.error());
         },
         preview},
        {"convert_picture",
         [&] {
           Result<std::filesystem::path> done =
               convert_picture(path, Format::png, output, standalone_context({}));
           return done ? std::string("converted") : error_text(done.error());
         },
         conversion},
        {"strip_picture_metadata",
         [&] {
           Result<std::filesystem::path> done =
               strip_picture_metadata(path, output, standalone_context({}));
           return done ? std::string("cleaned") : error_text(done.error());
         },
         row.metadata.empty() ? opening : row.metadata},
        {"read_picture_size",
         [&] {
           Result<PictureSize> size = read_picture_size(path);
           return size ? fmt::format("{} x {}", size->width, size->height)
                       : error_text(size.error());
         },
         row.size},
    };
    for (const Road& road : roads) {
      SCOPED_TRACE(road.name);
      const testing::ChildRun run = testing::run_in_child(road.run, kCpuSeconds);
      std::printf("%-16s %-22s grew %4ld MiB, %4.1f s of processor time\n", row.file, road.name,
                  run.grown_kib() / 1024, run.cpu_seconds);
      ASSERT_TRUE(run.finished) << "ended unreported, or past " << kCpuSeconds << " s";
      EXPECT_EQ(run.report, road.expected);
      EXPECT_LE(run.grown_kib(), kHeaderOnlyKib);
    }
    EXPECT_FALSE(std::filesystem::exists(output));
  }
}

// A conversion's every buffer counts against the bound, and what the target cannot hold is
// refused from the header, before anything is decoded.
TEST(HostilePictures, ConversionsRefuseWhatTheTargetCannotHold) {
  ScratchFolder dir;
  const struct Row {
    const char* name;
    uint32_t side;
    Format target;
    std::string message;
  } rows[] = {
      {"20000 x 20000 gray PNG to WebP", 20000, Format::webp,
       "big.png is too large for WebP, which holds at most 16,383 pixels a side."},
      {"16000 x 16000 gray PNG to WebP", 16000, Format::webp,
       "big.png is too large to convert: it would need more than 512 MiB of memory."},
      {"16000 x 16000 gray PNG to BMP", 16000, Format::bmp,
       "big.png is too large to convert: it would need more than 512 MiB of memory."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto path = dir.write("big.png", png_head(row.side, row.side, 0) +
                                               png_chunk("IDAT", zero_rows(row.side, row.side)) +
                                               png_chunk("IEND", ""));
    const auto output = dir / "out";
    const Outcome base = in_child([] { return Result<Picture>(Picture()); });
    const Outcome out = in_child([&]() -> Result<Picture> {
      Result<std::filesystem::path> done =
          convert_picture(path, row.target, output, standalone_context({}));
      if (!done) return fail(done.error());
      return Picture();
    });
    const long used = out.peak_kib - base.peak_kib;
    std::printf("%-64s peak %6ld MiB above the test's own, %5.1f s of processor time\n", row.name,
                used / 1024, out.cpu_seconds);
    ASSERT_TRUE(out.finished) << "no end within " << kCpuSeconds << " s of processor time";
    // Nothing was decoded.
    EXPECT_LE(used, kOverheadKib);
    EXPECT_FALSE(out.opened);
    EXPECT_EQ(out.message, row.message);
    EXPECT_FALSE(std::filesystem::exists(output));
  }
}

// Progressive JPEGs of thousands of tiny scans, each a pass over the whole picture: on every road
// that decodes them, refused at the scan bound, within the processor time of the few hundred
// scans before it (the whole file would take many times the bound).
TEST(HostilePictures, JpegsOfThousandsOfScansAreRefusedAtTheBound) {
  constexpr rlim_t kScanCpuSeconds = 5;
  const std::string refusal = "The JPEG file has more than 500 scans, too many to decode.";
  const struct Row {
    const char* name;
    int ac_scans;
    bool colour;
  } rows[] = {
      {"5,000 scans of gray", 4999, false},
      {"16,000 scans of YCbCr 4:2:0", 15999, true},
  };
  ScratchFolder dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto path = dir.write("scans.jpg", many_scan_jpeg(4000, row.ac_scans, row.colour));
    const auto output = dir / "out";
    auto converted = [&](Format target) {
      Result<std::filesystem::path> done =
          convert_picture(path, target, output, standalone_context({}));
      return done ? std::string("converted") : error_text(done.error());
    };
    const struct Road {
      const char* name;
      std::function<std::string()> run;
    } roads[] = {
        {"open_picture",
         [&] {
           Result<Picture> opened = open_picture(path);
           return opened ? std::string("opened") : error_text(opened.error());
         }},
        {"preview",
         [&] {
           Result<FittingPicture> fitted = open_picture_to_fit(path, 2048);
           return fitted ? std::string("fitted") : error_text(fitted.error());
         }},
        {"convert_picture to PNG", [&] { return converted(Format::png); }},
        // A colour JPEG's planes go to the AVIF encoder by a decoder of their own.
        {"convert_picture to AVIF", [&] { return converted(Format::avif); }},
        {"strip_picture_metadata",
         [&] {
           Result<std::filesystem::path> done =
               strip_picture_metadata(path, output, standalone_context({}));
           return done ? std::string("cleaned") : error_text(done.error());
         }},
    };
    for (const Road& road : roads) {
      SCOPED_TRACE(road.name);
      const testing::ChildRun run = testing::run_in_child(road.run, kScanCpuSeconds);
      std::printf("%-28s %-24s %4.1f s of processor time\n", row.name, road.name, run.cpu_seconds);
      ASSERT_TRUE(run.finished) << "ended unreported, or past " << kScanCpuSeconds << " s";
      EXPECT_EQ(run.report, refusal);
    }
    EXPECT_FALSE(std::filesystem::exists(output));
  }
}

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs `work` on a thread of its own, requests its stop once the process has spent `before`
// seconds of processor time on it (so that it is well into its decoding), and reports how it
// ended and the processor time spent from the request to its end.
std::string cancelled_midway(const std::function<std::string(std::stop_token)>& work,
                             double before) {
  std::stop_source source;
  std::atomic<bool> done = false;
  std::string ended;
  const double start = process_cpu_seconds();
  std::thread worker([&] {
    ended = work(source.get_token());
    done = true;
  });
  // Waiting takes no processor time of its own worth counting.
  while (!done && process_cpu_seconds() - start < before)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool early = done;
  const double asked = process_cpu_seconds();
  source.request_stop();
  worker.join();
  if (early) return "ended before the cancel: " + ended;
  return fmt::format("{}\n{:.3f}", ended, process_cpu_seconds() - asked);
}

// A long decoding within the bounds (500 scans of a 6000 x 6000 colour picture, a few seconds of
// processor time) ends soon after a cancel, on every road that takes one.
TEST(HostilePictures, ACancelEndsALongJpegDecoding) {
  constexpr rlim_t kCancelCpuSeconds = 20;
  constexpr double kBefore = 0.25;
  // What a cancel may still cost: libjpeg looks at it before each row of blocks.
  constexpr double kAfter = 0.5;
  ScratchFolder dir;
  const auto path = dir.write("long.jpg", many_scan_jpeg(6000, 499, true));
  const auto output = dir / "out";
  auto outcome = [](const auto& result, const char* success) {
    if (result) return std::string(success);
    return result.error().is_cancelled() ? std::string("cancelled") : error_text(result.error());
  };
  auto converted = [&](Format target) {
    return [&, target](std::stop_token stop) {
      return outcome(convert_picture(path, target, output, TaskContext(nullptr, stop, nullptr)),
                     "converted");
    };
  };
  const struct Road {
    const char* name;
    std::function<std::string(std::stop_token)> run;
  } roads[] = {
      {"open_picture",
       [&](std::stop_token stop) { return outcome(open_picture(path, stop), "opened"); }},
      {"open_picture_to_fit",
       [&](std::stop_token stop) {
         return outcome(open_picture_to_fit(path, 2048, stop), "fitted");
       }},
      {"convert_picture to PNG", converted(Format::png)},
      {"convert_picture to AVIF", converted(Format::avif)},
      {"strip_picture_metadata",
       [&](std::stop_token stop) {
         return outcome(strip_picture_metadata(path, output, TaskContext(nullptr, stop, nullptr)),
                        "cleaned");
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    const testing::ChildRun run = testing::run_in_child(
        [&] { return cancelled_midway(road.run, kBefore); }, kCancelCpuSeconds);
    ASSERT_TRUE(run.finished) << "ended unreported, or past " << kCancelCpuSeconds << " s";
    const size_t line = run.report.find('\n');
    ASSERT_NE(line, std::string::npos) << run.report;
    EXPECT_EQ(run.report.substr(0, line), "cancelled");
    const double after = std::stod(run.report.substr(line + 1));
    std::printf("%-24s %.3f s of processor time after the cancel\n", road.name, after);
    EXPECT_LT(after, kAfter);
    EXPECT_FALSE(std::filesystem::exists(output));
    std::filesystem::remove(output);
  }
}

}  // namespace
}  // namespace tovik
