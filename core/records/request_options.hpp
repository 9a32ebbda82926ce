// The option records and choice lists that tool requests carry.
//
// Plain values owned by the request that holds them. Reading a request checks only their shapes
// and types, so nothing here is clamped or corrected: fractions outside 0 to 1, zero sizes,
// negative quarter turns, indexes past the end of a file list and unknown colour texts all pass
// through to the tool runner and the operations, which judge them. The member initialisers are
// the values a field takes when its key is absent from the request. Plain data: safe to share
// for reading, not for writing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovik {

// A rectangle in fractions (0 to 1) of a picture's width and height, from its top-left corner.
struct Region {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;

  friend bool operator==(const Region&, const Region&) = default;
};

// Picture adjustments; 0 and false leave the picture unchanged.
struct Tune {
  float brightness = 0;
  float contrast = 0;
  float saturation = 0;
  float warmth = 0;
  float sharpen = 0;
  bool grayscale = false;

  friend bool operator==(const Tune&, const Tune&) = default;
};

// The background the backdrop tool puts around a picture.
struct Backdrop {
  // Margin as a fraction of the picture's longer side.
  float padding = 0.08f;
  // Colour text, or "transparent" for no background.
  std::string color = "#f2f2f7";
  // Corner radius as a fraction of the picture's shorter side.
  float radius = 0.03f;
  bool shadow = true;

  friend bool operator==(const Backdrop&, const Backdrop&) = default;
};

// The new size of a picture: a percentage, a width, a height, or both with or without stretching.
struct Resize {
  std::optional<uint32_t> width{};
  std::optional<uint32_t> height{};
  // 50 is half the old size.
  std::optional<float> percent{};
  // With both width and height: stretch to exactly that size instead of fitting inside it.
  bool exact = false;

  friend bool operator==(const Resize&, const Resize&) = default;
};

// Clockwise quarter turns, then a left-right mirror, then a top-bottom mirror.
struct Turn {
  // Any value, negative ones too, exactly as the request gave it.
  int32_t quarter_turns = 0;
  bool flip_horizontal = false;
  bool flip_vertical = false;

  // The turn that takes effect, 0 to 3: the two lowest bits, so -1 is 3 and 5 is 1.
  int32_t clockwise_quarter_turns() const { return quarter_turns & 3; }

  friend bool operator==(const Turn&, const Turn&) = default;
};

// The grid on which the collage tool lays pictures out.
struct Collage {
  uint32_t columns = 3;
  // Width of one cell in pixels.
  uint32_t cell = 600;
  // Height of a cell as a multiple of its width.
  float aspect = 1.0f;
  // Pixels between cells and around the edge of the canvas.
  uint32_t gap = 16;
  // Colour text, or "transparent".
  std::string background = "#ffffff";
  // Each picture fills its cell and is cropped to it, instead of being fitted inside it.
  bool fill = true;

  friend bool operator==(const Collage&, const Collage&) = default;
};

// One page of the document the arrange-pages tool builds.
struct Pick {
  // Index into the request's files, from 0.
  uint64_t source = 0;
  // Page of that file, from 0.
  uint64_t page = 0;
  // Degrees added to the page's own rotation.
  int32_t rotate = 0;

  friend bool operator==(const Pick&, const Pick&) = default;
};

// A stretch of a movie or sound file, in seconds from its beginning.
struct TimeSpan {
  double start = 0;
  double end = 0;

  friend bool operator==(const TimeSpan&, const TimeSpan&) = default;
};

// Choice lists, each in the order of its words (which is also the order an error lists them in).
// Format, the fourth, is the format table's own enumeration.

// A page the size of the picture, ISO A4, or US Letter.
enum class PageSize : uint8_t { fit, a4, letter };

enum class RedactStyle : uint8_t { blur, pixelate, black };

// Mix both channels into one, two channels, only the left or the right one (as mono), or swap.
enum class ChannelsMode : uint8_t { mono, stereo, left, right, swap };

// A waveform, frequency bars, or a spectrogram.
enum class VisualizeStyle : uint8_t { wave, bars, spectrum };

}  // namespace tovik
