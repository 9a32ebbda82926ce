// GifLzw: the pixels of one GIF frame from its LZW image data, as the format defines the coding.
//
// giflib reads the records around the image data, but its own decoder refuses a frame whose
// coder, once the code table is full, goes on coding with that table instead of sending a clear
// code (with a minimum code size of 11 the table fills after 2,046 codes); other readers draw such
// frames, so the image data is decoded here. Memory is fixed whatever the frame, and every code
// read gives at least one pixel or comes from bits of the data, so the work is bounded by the
// pixels asked for and the data given.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace tovik::picture_internal {

class GifLzw {
 public:
  // The data's next sub-block; an empty one once the data ends (its terminator, or a failed
  // read).
  using NextBlock = std::function<std::span<const uint8_t>()>;

  // The data's minimum code size must be from 1 to 11 (see valid_code_size).
  GifLzw(int min_code_size, NextBlock next_block);

  static bool valid_code_size(int min_code_size) {
    return min_code_size >= 1 && min_code_size <= 11;
  }

  // Fills `pixels` with the frame's next colour indices: false when the data ends before them
  // or holds a code the table cannot have.
  bool read(std::span<uint16_t> pixels);

 private:
  static constexpr uint32_t kCodes = 4096;
  static constexpr uint32_t kNoCode = kCodes;

  void reset();
  // The next code, or kNoCode once the data has ended.
  uint32_t next_code();

  NextBlock next_block_;
  std::span<const uint8_t> block_;
  uint32_t bits_ = 0;
  uint32_t filled_ = 0;

  uint32_t clear_;
  uint32_t width_ = 0;
  uint32_t next_ = 0;
  uint32_t previous_ = kNoCode;
  // Each code's string: the code before its last index, that index, its first index, its length.
  std::array<uint16_t, kCodes> prefix_{};
  std::array<uint16_t, kCodes> last_{};
  std::array<uint16_t, kCodes> first_{};
  std::array<uint16_t, kCodes> length_{};
  // The string of the last code read, the part of it not yet handed out from `pending_`.
  std::array<uint16_t, kCodes> string_{};
  uint32_t pending_ = 0;
  uint32_t pending_end_ = 0;
};

}  // namespace tovik::picture_internal
