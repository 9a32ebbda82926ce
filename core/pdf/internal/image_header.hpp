// The size a JPEG or JPEG 2000 picture states in its own header, read as its bytes go by.
//
// The renderer sizes what it decodes such a picture into by the picture's own header, not only by
// the image dictionary around it: a JPEG larger than its dictionary says is decoded at its own
// size. A HeaderReader is fed the picture's bytes in any pieces, skips every segment or box
// before the one that states the size by its length without keeping it, and holds a few bytes
// at a time whatever the picture's size. One instance belongs to one thread; it never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tovik::pdf_internal {

enum class PictureCodec { jpeg, jpx };

struct StatedSize {
  uint64_t width = 0;
  uint64_t height = 0;
  uint32_t components = 0;
  // A JPEG whose decoder keeps every coefficient: progressive, or its components in scans of
  // their own. (A JPEG 2000 decoder always keeps every sample.)
  bool buffered = false;
  friend bool operator==(const StatedSize&, const StatedSize&) = default;
};

class HeaderReader {
 public:
  explicit HeaderReader(PictureCodec codec)
      : codec_(codec), need_(codec == PictureCodec::jpeg ? 2 : 4) {}

  // Takes the next bytes of the picture; nothing more is needed once done().
  void take(std::string_view bytes);

  // The size is known, or the bytes show it can never be (no picture of the codec, or its
  // header damaged, which the renderer's decoder also refuses before it allocates).
  bool done() const { return step_ == Step::finished; }

  // A header begun but not yet finished: its signature read and more bytes wanted.
  bool waiting() const { return step_ != Step::signature && step_ != Step::finished; }

  // The stated size, once read (a JPEG's before done(), which waits for its first scan).
  const std::optional<StatedSize>& size() const { return size_; }

 private:
  enum class Step {
    signature,       // the first four bytes: a JPEG's start of image, a codestream's or JP2's
    jpeg_marker,     // looking for the next marker's 0xFF
    jpeg_code,       // the marker's code, after any fill bytes
    jpeg_length,     // a segment's two length bytes
    jpeg_frame,      // a frame header's precision, height, width and component count
    jpeg_scan,       // the first scan header's component count
    skip,            // passing over the rest of a segment or box
    box_header,      // a JP2 box's length and type
    box_long,        // a JP2 box's eight-byte length
    codestream_siz,  // the image and tile size marker of a codestream
    codestream_fields,
    finished,
  };

  // Begins collecting `count` bytes for `step`.
  void collect(Step step, size_t count);
  // Acts on the bytes collected for the current step.
  void collected();
  void finish(std::optional<StatedSize> size = std::nullopt);
  uint64_t number(size_t from, size_t count) const;

  PictureCodec codec_;
  Step step_ = Step::signature;
  size_t need_ = 4;
  unsigned char got_[40] = {};
  size_t have_ = 0;
  uint64_t skip_ = 0;
  uint64_t number_ = 0;  // the length of the JPEG segment being read
  Step after_skip_ = Step::jpeg_marker;
  unsigned char code_ = 0;
  uint64_t box_type_ = 0;
  std::optional<StatedSize> size_;
};

}  // namespace tovik::pdf_internal
