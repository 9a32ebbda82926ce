#include "core/pdf/internal/image_header.hpp"

#include <algorithm>

namespace tovik::pdf_internal {

namespace {

// A JPEG frame header's marker: every start of frame but the Huffman table, arithmetic
// conditioning and JPEG extension markers that share its range.
bool starts_frame(unsigned char code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Markers that stand alone, without a length.
bool stands_alone(unsigned char code) {
  return code == 0x01 || (code >= 0xD0 && code <= 0xD8);
}

constexpr uint64_t kCodestreamBox = 0x6A703263;  // "jp2c"
// What follows a codestream's SIZ marker up to its component count.
constexpr size_t kSizFields = 38;

}  // namespace

void HeaderReader::take(std::string_view bytes) {
  size_t at = 0;
  while (at < bytes.size() && !done()) {
    const auto b = static_cast<unsigned char>(bytes[at]);
    switch (step_) {
      case Step::jpeg_marker:
        ++at;
        if (b == 0xFF) step_ = Step::jpeg_code;
        break;
      case Step::jpeg_code:
        ++at;
        if (b == 0xFF) break;  // fill
        code_ = b;
        if (b == 0x00 || stands_alone(b)) {
          step_ = Step::jpeg_marker;
        } else if (b == 0xD9 || (b == 0xDA && !size_)) {
          finish(size_);  // the end of the image, or its data before any frame
        } else {
          collect(Step::jpeg_length, 2);
        }
        break;
      case Step::skip: {
        const auto n = static_cast<size_t>(
            std::min<uint64_t>(skip_, static_cast<uint64_t>(bytes.size() - at)));
        at += n;
        skip_ -= n;
        if (skip_ == 0) {
          if (after_skip_ == Step::box_header) {
            collect(Step::box_header, 8);
          } else {
            step_ = after_skip_;
          }
        }
        break;
      }
      case Step::finished:
        return;
      default:
        got_[have_++] = b;
        ++at;
        if (have_ == need_) collected();
        break;
    }
  }
}

void HeaderReader::collect(Step step, size_t count) {
  step_ = step;
  need_ = count;
  have_ = 0;
}

uint64_t HeaderReader::number(size_t from, size_t count) const {
  uint64_t n = 0;
  for (size_t i = from; i < from + count; ++i)
    n = (n << 8) | got_[i];
  return n;
}

void HeaderReader::finish(std::optional<StatedSize> size) {
  step_ = Step::finished;
  size_ = size;
}

namespace {

// A frame whose scans each refine the whole picture, which a decoder keeps every coefficient of.
bool progressive(unsigned char code) {
  return code == 0xC2 || code == 0xC6 || code == 0xCA || code == 0xCE;
}

}  // namespace

void HeaderReader::collected() {
  auto skip_then = [this](uint64_t n, Step then) {
    after_skip_ = then;
    skip_ = n;
    if (n == 0) {
      if (then == Step::box_header) {
        collect(Step::box_header, 8);
      } else {
        step_ = then;
      }
    } else {
      step_ = Step::skip;
    }
  };
  switch (step_) {
    case Step::signature:
      if (codec_ == PictureCodec::jpeg) {
        if (got_[0] == 0xFF && got_[1] == 0xD8) {
          step_ = Step::jpeg_marker;
        } else {
          finish();
        }
      } else if (number(0, 4) == 0xFF4FFF51) {
        collect(Step::codestream_fields, kSizFields);
      } else if (number(0, 4) == 12) {
        skip_then(8, Step::box_header);  // the rest of the signature box
      } else {
        finish();
      }
      return;
    case Step::jpeg_length: {
      const uint64_t length = number(0, 2);
      number_ = length;
      if (code_ == 0xDA) {
        // The first scan: with fewer components than the frame, more scans follow.
        if (length < 3) return finish(size_);
        collect(Step::jpeg_scan, 1);
      } else if (starts_frame(code_)) {
        if (size_) return finish(size_);  // a second frame: the renderer's decoder refuses it
        if (length < 8) return finish();
        collect(Step::jpeg_frame, 6);
      } else if (length < 2) {
        finish();
      } else {
        skip_then(length - 2, Step::jpeg_marker);
      }
      return;
    }
    case Step::jpeg_frame:
      // Known now, though whether every coefficient is kept is known only at the first scan.
      size_ = StatedSize{number(3, 2), number(1, 2), got_[5], progressive(code_)};
      return skip_then(number_ - 8, Step::jpeg_marker);
    case Step::jpeg_scan:
      if (got_[0] < size_->components) size_->buffered = true;
      return finish(size_);
    case Step::box_header: {
      const uint64_t length = number(0, 4);
      box_type_ = number(4, 4);
      if (box_type_ == kCodestreamBox) return collect(Step::codestream_siz, 4);
      if (length == 1) return collect(Step::box_long, 8);
      // A box running to the end of the file, or shorter than its own header, ends the walk.
      if (length < 8) return finish();
      return skip_then(length - 8, Step::box_header);
    }
    case Step::box_long: {
      const uint64_t length = number(0, 8);
      if (length < 16) return finish();
      return skip_then(length - 16, Step::box_header);
    }
    case Step::codestream_siz:
      if (number(0, 4) != 0xFF4FFF51) return finish();
      return collect(Step::codestream_fields, kSizFields);
    case Step::codestream_fields: {
      const uint64_t width = number(4, 4);
      const uint64_t height = number(8, 4);
      const uint64_t x_offset = number(12, 4);
      const uint64_t y_offset = number(16, 4);
      return finish(StatedSize{width > x_offset ? width - x_offset : 0,
                               height > y_offset ? height - y_offset : 0,
                               static_cast<uint32_t>(number(36, 2))});
    }
    default:
      return;
  }
}

}  // namespace tovik::pdf_internal
