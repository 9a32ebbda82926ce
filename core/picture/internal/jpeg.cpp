// JPEG through libjpeg-turbo. libjpeg reports errors by calling back, and the callback leaves
// with longjmp; every function that sets the jump point holds only plain C data, so nothing is
// skipped when it fires. The progress callback leaves the same way when the decoding is to end
// early: a cancel, or a file of more scans than any picture needs.
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <stop_token>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include "core/base/output_file.hpp"
#include "core/picture/internal/codec.hpp"
#include "core/picture/internal/encoders.hpp"
#include "core/picture/internal/exif.hpp"

namespace tovik::picture_internal {

namespace {

// Each scan of a progressive file is a pass over every block of coefficients of the picture, so a
// file of a few hundred kilobytes can hold thousands of tiny scans that cost minutes. Ordinary
// files use fewer than 20 (a progressive photograph about ten); this is the bound libjpeg-turbo's
// own tools give such files, and a picture of 500 scans still decodes within seconds at the
// largest size the memory bound lets through.
constexpr int kMostScans = 500;

// Why the decoding left libjpeg.
enum class JpegStop : uint8_t { damaged, out_of_memory, too_many_scans, cancelled };

struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  bool truncated;
  JpegStop stop;
};

[[noreturn]] void jump_out(j_common_ptr common) {
  auto* errors = reinterpret_cast<JpegErrors*>(common->err);
  const int code = common->err->msg_code;
  const bool out_of_memory = code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE ||
                             code == JERR_TFILE_CREATE || code == JERR_IMAGE_TOO_BIG;
  errors->stop = out_of_memory ? JpegStop::out_of_memory : JpegStop::damaged;
  std::longjmp(errors->jump, 1);
}

void note_message(j_common_ptr common, int level) {
  auto* errors = reinterpret_cast<JpegErrors*>(common->err);
  // A file that ends before its last scan decodes as gray from there on; it is incomplete.
  if (level < 0 && common->err->msg_code == JWRN_JPEG_EOF) errors->truncated = true;
}

void install_errors(JpegErrors& errors) {
  jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = jump_out;
  errors.mgr.emit_message = note_message;
  errors.truncated = false;
  errors.stop = JpegStop::damaged;
}

// A decompression of a stream: the header read with the EXIF block kept for its orientation,
// the failure a jump out of libjpeg stands for, and the watch libjpeg's progress callback keeps
// on the scans and on the stop request.
class JpegSource {
 protected:
  explicit JpegSource(std::FILE* file) : file_(file) {
    install_errors(errors_);
    info_.err = &errors_.mgr;
    progress_.progress_monitor = watch;
  }
  ~JpegSource() {
    if (created_) jpeg_destroy_decompress(&info_);
  }
  JpegSource(const JpegSource&) = delete;
  JpegSource& operator=(const JpegSource&) = delete;

  bool start() {
    if (setjmp(errors_.jump)) return false;
    jpeg_create_decompress(&info_);
    created_ = true;
    // libjpeg calls `watch` before each row of blocks it takes in, so in every scan, and before
    // each call for rows out.
    info_.client_data = this;
    info_.progress = &progress_;
    jpeg_stdio_src(&info_, file_);
    jpeg_save_markers(&info_, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info_, TRUE);
    return true;
  }

  // The EXIF Orientation of the header read; 1 when there is none.
  uint8_t orientation() const {
    for (jpeg_saved_marker_ptr m = info_.marker_list; m; m = m->next) {
      if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 &&
          std::memcmp(m->data, "Exif\0\0", 6) == 0) {
        return exif_orientation({m->data, m->data_length});
      }
    }
    return 1;
  }

  // libjpeg's own buffers (whole-image coefficients for progressive files) share the budget
  // with the `held` bytes of the picture it fills. libjpeg reads 0 as no bound at all, so a
  // picture that leaves nothing leaves libjpeg one byte, which refuses any whole-image buffer.
  void limit_memory(size_t held, size_t limit) {
    info_.mem->max_memory_to_use = held < limit ? static_cast<long>(limit - held) : 1;
  }

  // What ends the decoding with CoreError::cancelled() once requested.
  void watch_stop(std::stop_token stop) { stop_ = std::move(stop); }

  CoreError failure() const {
    switch (errors_.stop) {
      case JpegStop::out_of_memory:
        return too_large_to_decode();
      case JpegStop::too_many_scans:
        return error_from_message(
            fmt::format("The JPEG file has more than {} scans, too many to decode.", kMostScans));
      case JpegStop::cancelled:
        return CoreError::cancelled();
      case JpegStop::damaged:
        break;
    }
    return damaged(CodecFormat::jpeg);
  }

  std::FILE* file_;
  JpegErrors errors_;
  jpeg_decompress_struct info_{};
  bool created_ = false;

 private:
  static void watch(j_common_ptr common) {
    auto* self = static_cast<JpegSource*>(common->client_data);
    if (self->stop_.stop_requested()) {
      self->errors_.stop = JpegStop::cancelled;
    } else if (self->info_.input_scan_number > kMostScans) {
      self->errors_.stop = JpegStop::too_many_scans;
    } else {
      return;
    }
    std::longjmp(self->errors_.jump, 1);
  }

  jpeg_progress_mgr progress_{};
  std::stop_token stop_;
};

class JpegDecoder final : public PictureDecoder, private JpegSource {
 public:
  explicit JpegDecoder(std::FILE* file) : JpegSource(file) {}

  Result<PictureHeader> read_header() override {
    if (!start()) return fail(failure());
    PictureHeader header;
    header.width = info_.image_width;
    header.height = info_.image_height;
    cmyk_ = info_.jpeg_color_space == JCS_CMYK || info_.jpeg_color_space == JCS_YCCK;
    header.layout = info_.num_components == 1 ? PixelLayout::gray8 : PixelLayout::rgb8;
    header.orientation = orientation();
    limit_memory(Picture::byte_size(header.width, header.height, header.layout), memory_limit());
    return header;
  }

  // libjpeg-turbo decodes at any of n/8 (n from 1 to 8) by scaling its inverse DCT, which
  // costs far less than decoding everything and shrinking afterwards.
  Result<PictureHeader> reduce(const PictureHeader& header, double scale) override {
    const auto eighths = static_cast<unsigned>(std::clamp(std::ceil(scale * 8), 1.0, 8.0));
    if (eighths == 8) return header;
    if (!scale_to(eighths)) return fail(failure());
    PictureHeader reduced = header;
    reduced.width = info_.output_width;
    reduced.height = info_.output_height;
    // The coefficients of a progressive file are held at the stored size whatever the scale:
    // what the smaller picture leaves is theirs, and no more.
    limit_memory(Picture::byte_size(reduced.width, reduced.height, reduced.layout), memory_limit());
    return reduced;
  }

  bool fills_every_byte() const override { return true; }

  Result<void> read_pixels(Picture& picture) override {
    watch_stop(stop_request());
    std::vector<uint8_t> cmyk_row;
    if (cmyk_) cmyk_row.resize(static_cast<size_t>(picture.width()) * 4);
    if (!decode(picture, cmyk_row.empty() ? nullptr : cmyk_row.data())) return fail(failure());
    if (errors_.truncated) return fail(damaged(CodecFormat::jpeg));
    return {};
  }

 private:
  bool scale_to(unsigned eighths) {
    if (setjmp(errors_.jump)) return false;
    info_.scale_num = eighths;
    info_.scale_denom = 8;
    jpeg_calc_output_dimensions(&info_);
    return true;
  }

  bool decode(Picture& picture, uint8_t* cmyk_row) {
    if (setjmp(errors_.jump)) return false;
    if (info_.num_components == 1) {
      info_.out_color_space = JCS_GRAYSCALE;
    } else if (cmyk_) {
      info_.out_color_space = JCS_CMYK;
    } else {
      info_.out_color_space = JCS_RGB;
    }
    jpeg_start_decompress(&info_);
    if (info_.output_width != picture.width() || info_.output_height != picture.height()) {
      ERREXIT(&info_, JERR_IMAGE_TOO_BIG);
    }
    const bool inverted = info_.saw_Adobe_marker;
    const size_t stride = picture.stride();
    uint8_t* base = picture.pixels().data();
    while (info_.output_scanline < info_.output_height) {
      // A file that ends early is damaged, and what libjpeg would make up for the rest (a
      // header may state 65500 x 65500 over a few bytes) is not worth making.
      if (errors_.truncated) return false;
      uint8_t* row = base + stride * info_.output_scanline;
      if (cmyk_row) {
        JSAMPROW rows[1] = {cmyk_row};
        jpeg_read_scanlines(&info_, rows, 1);
        for (uint32_t x = 0; x < picture.width(); ++x) {
          const uint8_t* p = cmyk_row + 4 * x;
          // Adobe writes CMYK inverted; either way the colour is (1 - C)(1 - K) and so on.
          const uint32_t k = inverted ? p[3] : 255u - p[3];
          for (int c = 0; c < 3; ++c) {
            const uint32_t v = inverted ? p[c] : 255u - p[c];
            row[3 * x + c] = static_cast<uint8_t>((v * k + 127) / 255);
          }
        }
        rows_finished(info_.output_scanline);
      } else {
        JSAMPROW rows[16];
        JDIMENSION want = 0;
        while (want < 16 && info_.output_scanline + want < info_.output_height) {
          rows[want] = row + stride * want;
          ++want;
        }
        jpeg_read_scanlines(&info_, rows, want);
        rows_finished(info_.output_scanline);
      }
    }
    jpeg_finish_decompress(&info_);
    return true;
  }

  bool cmyk_ = false;
};

// libjpeg hands raw planes over one row of MCUs at a time, each component's rows as wide as its
// blocks reach: more than the planes' own sizes at the right and bottom edges. They land in a
// buffer of one such row and go to the planes from there, cut to size.
class JpegPlanes final : public JpegPlanesReader, private JpegSource {
 public:
  JpegPlanes(std::FILE* file, std::stop_token stop) : JpegSource(file) {
    watch_stop(std::move(stop));
  }

  // Whether the header was read and the file is a JPEG whose planes go as stored.
  bool open() {
    if (!start()) return false;
    if (info_.num_components != 3 || info_.jpeg_color_space != JCS_YCbCr ||
        info_.data_precision != 8 || orientation() != 1) {
      return false;
    }
    const jpeg_component_info* c = info_.comp_info;
    if (c[0].h_samp_factor != 2 || c[0].v_samp_factor != 2) return false;
    for (int i = 1; i < 3; ++i) {
      if (c[i].h_samp_factor != 1 || c[i].v_samp_factor != 1) return false;
    }
    const size_t w = info_.image_width, h = info_.image_height;
    limit_memory(w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2), kDecodeMemoryLimit);
    return true;
  }

  uint32_t width() const override { return info_.image_width; }
  uint32_t height() const override { return info_.image_height; }

  Result<void> read_planes(const Ycbcr420Planes& planes) override {
    for (int i = 0; i < 3; ++i) {
      const jpeg_component_info& c = info_.comp_info[i];
      // One block to spare at the right.
      widths_[i] = (static_cast<size_t>(c.width_in_blocks) + 1) * DCTSIZE;
      offsets_[i] = scratch_.size();
      scratch_.resize(scratch_.size() + widths_[i] * c.v_samp_factor * DCTSIZE);
    }
    if (!decode(planes)) return fail(failure());
    if (errors_.truncated) return fail(damaged(CodecFormat::jpeg));
    return {};
  }

 private:
  bool decode(const Ycbcr420Planes& planes) {
    if (setjmp(errors_.jump)) return false;
    info_.raw_data_out = TRUE;
    info_.out_color_space = JCS_YCbCr;
    jpeg_start_decompress(&info_);
    // Luma's 16 rows, then 8 of each chroma plane.
    JSAMPROW rows[2 * DCTSIZE + 2 * DCTSIZE];
    JSAMPARRAY components[3] = {rows, rows + 2 * DCTSIZE, rows + 3 * DCTSIZE};
    uint8_t* const target[3] = {planes.y, planes.cb, planes.cr};
    const size_t strides[3] = {planes.y_stride, planes.cb_stride, planes.cr_stride};
    const JDIMENSION w = info_.image_width, h = info_.image_height;
    const JDIMENSION sizes[3][2] = {{w, h}, {(w + 1) / 2, (h + 1) / 2}, {(w + 1) / 2, (h + 1) / 2}};
    for (int i = 0; i < 3; ++i) {
      const int count = info_.comp_info[i].v_samp_factor * DCTSIZE;
      for (int r = 0; r < count; ++r) {
        components[i][r] = scratch_.data() + offsets_[i] + widths_[i] * static_cast<size_t>(r);
      }
    }
    const JDIMENSION group = static_cast<JDIMENSION>(info_.max_v_samp_factor) * DCTSIZE;
    while (info_.output_scanline < info_.output_height) {
      const JDIMENSION top = info_.output_scanline;
      if (jpeg_read_raw_data(&info_, components, group) == 0) ERREXIT(&info_, JERR_INPUT_EMPTY);
      for (int i = 0; i < 3; ++i) {
        const JDIMENSION count =
            static_cast<JDIMENSION>(info_.comp_info[i].v_samp_factor) * DCTSIZE;
        const JDIMENSION first = top / group * count;
        for (JDIMENSION r = 0; r < count && first + r < sizes[i][1]; ++r) {
          std::memcpy(target[i] + strides[i] * (first + r), components[i][r], sizes[i][0]);
        }
      }
    }
    jpeg_finish_decompress(&info_);
    return true;
  }

  std::vector<uint8_t> scratch_;
  size_t widths_[3] = {};
  size_t offsets_[3] = {};
};

// Where the compressed bytes go: a buffer in memory, or an OutputFile written as the buffer fills.
// The file's own failure is kept, so that it is reported as the system's, not as the encoder's.
struct FileDestination {
  jpeg_destination_mgr mgr;
  OutputFile* file;
  std::vector<uint8_t> buffer;
  std::optional<CoreError> failure;

  // Writes the first `n` bytes of the buffer; false (the failure kept) when the file refuses.
  bool put(size_t n) {
    Result<void> written = file->write(std::span<const uint8_t>(buffer.data(), n));
    if (written) return true;
    failure = std::move(written.error());
    return false;
  }
};

void start_output(j_compress_ptr info) {
  auto* d = reinterpret_cast<FileDestination*>(info->dest);
  d->mgr.next_output_byte = d->buffer.data();
  d->mgr.free_in_buffer = d->buffer.size();
}

boolean flush_output(j_compress_ptr info) {
  auto* d = reinterpret_cast<FileDestination*>(info->dest);
  // libjpeg asks for this only when the buffer is full, whatever free_in_buffer says.
  if (!d->put(d->buffer.size())) ERREXIT(info, JERR_FILE_WRITE);
  start_output(info);
  return TRUE;
}

void finish_output(j_compress_ptr info) {
  auto* d = reinterpret_cast<FileDestination*>(info->dest);
  if (!d->put(d->buffer.size() - d->mgr.free_in_buffer)) ERREXIT(info, JERR_FILE_WRITE);
}

struct JpegOutput {
  unsigned char* buffer;
  unsigned long size;
};

enum class Compressed { done, failed, stopped };

// Compresses into the file when `file` is given, else into `out`. With a gate, each run of rows
// is waited for; the gate closing short of them stops the work.
Compressed compress(jpeg_compress_struct& info, JpegErrors& errors, const Picture& picture,
                    int quality, JpegOutput& out, FileDestination* file, const RowGate* gate) {
  if (setjmp(errors.jump)) return Compressed::failed;
  jpeg_create_compress(&info);
  if (file) {
    file->mgr.init_destination = start_output;
    file->mgr.empty_output_buffer = flush_output;
    file->mgr.term_destination = finish_output;
    info.dest = &file->mgr;
  } else {
    jpeg_mem_dest(&info, &out.buffer, &out.size);
  }
  info.image_width = picture.width();
  info.image_height = picture.height();
  const bool gray = picture.layout() == PixelLayout::gray8;
  info.input_components = gray ? 1 : 3;
  info.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const size_t stride = picture.stride();
  uint8_t* base = const_cast<uint8_t*>(picture.pixels().data());
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[16];
    JDIMENSION want = 0;
    while (want < 16 && info.next_scanline + want < info.image_height) {
      rows[want] = base + stride * (info.next_scanline + want);
      ++want;
    }
    if (gate && !gate->wait_for(info.next_scanline + want)) return Compressed::stopped;
    jpeg_write_scanlines(&info, rows, want);
  }
  jpeg_finish_compress(&info);
  return Compressed::done;
}

std::optional<CoreError> unfit_for_jpeg(const Picture& picture) {
  if (picture.layout() != PixelLayout::gray8 && picture.layout() != PixelLayout::rgb8) {
    return error_from_message("JPEG holds only gray or RGB pictures with 8-bit channels.");
  }
  if (picture.width() > JPEG_MAX_DIMENSION || picture.height() > JPEG_MAX_DIMENSION ||
      picture.empty()) {
    return error_from_message("JPEG holds pictures of 1 to 65,500 pixels a side.");
  }
  return std::nullopt;
}

CoreError encoder_failure(const JpegErrors& errors) {
  return error_from_message(errors.stop == JpegStop::out_of_memory
                                ? "There isn't enough memory to write the JPEG."
                                : "The JPEG encoder failed.");
}

}  // namespace

std::unique_ptr<PictureDecoder> make_jpeg_decoder(std::FILE* file) {
  return std::make_unique<JpegDecoder>(file);
}

std::unique_ptr<JpegPlanesReader> jpeg_ycbcr420_reader(std::FILE* file,
                                                       const std::stop_token& stop) {
  auto planes = std::make_unique<JpegPlanes>(file, stop);
  if (!planes->open()) return nullptr;
  return planes;
}

Result<std::vector<uint8_t>> jpeg_bytes(const Picture& picture, int quality) {
  if (std::optional<CoreError> unfit = unfit_for_jpeg(picture)) return fail(std::move(*unfit));
  JpegErrors errors;
  install_errors(errors);
  jpeg_compress_struct info{};
  info.err = &errors.mgr;
  JpegOutput out{nullptr, 0};
  const Compressed made = compress(info, errors, picture, quality, out, nullptr, nullptr);
  jpeg_destroy_compress(&info);
  struct Free {
    void operator()(unsigned char* p) const { std::free(p); }
  };
  std::unique_ptr<unsigned char, Free> owned(out.buffer);
  if (made != Compressed::done) return fail(encoder_failure(errors));
  try {
    return std::vector<uint8_t>(out.buffer, out.buffer + out.size);
  } catch (const std::bad_alloc&) {
    return fail(error_from_message("There isn't enough memory to write the JPEG."));
  }
}

Result<void> write_jpeg(const Picture& picture, int quality, OutputFile& file,
                        const RowGate* gate) {
  if (std::optional<CoreError> unfit = unfit_for_jpeg(picture)) return fail(std::move(*unfit));
  JpegErrors errors;
  install_errors(errors);
  jpeg_compress_struct info{};
  info.err = &errors.mgr;
  JpegOutput unused{nullptr, 0};
  FileDestination destination{{}, &file, {}, std::nullopt};
  try {
    destination.buffer.resize(size_t{256} << 10);
  } catch (const std::bad_alloc&) {
    return fail(error_from_message("There isn't enough memory to write the JPEG."));
  }
  const Compressed made = compress(info, errors, picture, quality, unused, &destination, gate);
  jpeg_destroy_compress(&info);
  if (destination.failure) return fail(std::move(*destination.failure));
  if (made == Compressed::stopped) {
    return fail(error_from_message("The JPEG file couldn't be written: its picture ended early."));
  }
  if (made != Compressed::done) return fail(encoder_failure(errors));
  return {};
}

}  // namespace tovik::picture_internal
