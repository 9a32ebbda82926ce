#include "core/picture/internal/gif_lzw.hpp"

#include <algorithm>
#include <bit>
#include <utility>

namespace tovik::picture_internal {

GifLzw::GifLzw(int min_code_size, NextBlock next_block)
    : next_block_(std::move(next_block)), clear_(1u << min_code_size) {
  for (uint32_t i = 0; i < clear_; ++i) {
    last_[i] = first_[i] = static_cast<uint16_t>(i);
    length_[i] = 1;
  }
  reset();
}

void GifLzw::reset() {
  width_ = std::countr_zero(clear_) + 1;
  next_ = clear_ + 2;
  previous_ = kNoCode;
}

uint32_t GifLzw::next_code() {
  while (filled_ < width_) {
    while (block_.empty()) {
      block_ = next_block_();
      if (block_.empty()) return kNoCode;
    }
    bits_ |= uint32_t{block_.front()} << filled_;
    block_ = block_.subspan(1);
    filled_ += 8;
  }
  const uint32_t code = bits_ & ((1u << width_) - 1);
  bits_ >>= width_;
  filled_ -= width_;
  return code;
}

bool GifLzw::read(std::span<uint16_t> pixels) {
  size_t done = 0;
  while (done < pixels.size()) {
    if (pending_ < pending_end_) {
      const size_t n = std::min<size_t>(pending_end_ - pending_, pixels.size() - done);
      std::copy_n(string_.begin() + pending_, n, pixels.begin() + static_cast<ptrdiff_t>(done));
      pending_ += static_cast<uint32_t>(n);
      done += n;
      continue;
    }
    const uint32_t code = next_code();
    if (code == kNoCode || code == clear_ + 1) return false;
    if (code == clear_) {
      reset();
      continue;
    }
    if (previous_ == kNoCode) {
      // The first code after a clear is one index.
      if (code >= clear_) return false;
    } else if (code > next_ || (code == next_ && next_ == kCodes)) {
      return false;
    } else if (next_ < kCodes) {
      // The string before this code and the first index of this one; a code that is the entry
      // being made begins as the string before it does.
      const uint16_t first = code < next_ ? first_[code] : first_[previous_];
      prefix_[next_] = static_cast<uint16_t>(previous_);
      last_[next_] = first;
      first_[next_] = first_[previous_];
      length_[next_] = static_cast<uint16_t>(length_[previous_] + 1);
      ++next_;
    }
    // A full table stays as it is, and codes go on at 12 bits, until a clear code.
    if (next_ == 1u << width_ && width_ < 12) ++width_;
    previous_ = code;
    pending_end_ = length_[code];
    pending_ = 0;
    uint32_t at = code;
    for (uint32_t i = pending_end_; i-- > 0;) {
      string_[i] = last_[at];
      at = prefix_[at];
    }
  }
  return true;
}

}  // namespace tovik::picture_internal
