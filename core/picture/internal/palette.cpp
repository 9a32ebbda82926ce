/*
 * Turns a picture of four-byte pixels into palette indices, with at most 256 entries. Few enough
 * colours are kept exactly; otherwise a histogram of 15-bit colours is split by median cut, and
 * the pixels are matched to the resulting palette with error diffusion. Pixels below the alpha
 * threshold take no part in choosing colours and share one reserved entry, placed first, so the
 * indices of real colours are shifted by a base of 0 or 1.
 */
#include "core/picture/internal/palette.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <unordered_map>

namespace tovik::picture_internal {

namespace {

constexpr uint8_t kOpaque = 128;

// Alpha is left out, so pixels that differ only in opacity count as one colour. The top byte stays
// zero, which lets the all-ones value stand for "no colour yet" in `exact_colours`.
uint32_t pack(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16);
}

// The picture's own colours when there are at most `limit` of them.
std::optional<std::unordered_map<uint32_t, uint8_t>> exact_colours(const Picture& picture,
                                                                   size_t limit) {
  std::unordered_map<uint32_t, uint8_t> seen;
  seen.reserve(limit * 2);
  const uint8_t* p = picture.pixels().data();
  const size_t n = static_cast<size_t>(picture.width()) * picture.height();
  uint32_t last = std::numeric_limits<uint32_t>::max();
  for (size_t i = 0; i < n; ++i, p += 4) {
    if (p[3] < kOpaque) continue;
    const uint32_t c = pack(p);
    // Runs of one colour skip the map lookup.
    if (c == last) continue;
    last = c;
    // A new colour's index is the map's size before it goes in, so 256 colours get 0 to 255. One
    // more would wrap to 0, but the limit check then discards the whole map.
    if (seen.emplace(c, static_cast<uint8_t>(seen.size())).second && seen.size() > limit) {
      return std::nullopt;
    }
  }
  return seen;
}

// The sums keep the full 8-bit channel values, so a palette colour is a true mean and not the
// corner of a 15-bit cell.
struct Bin {
  uint32_t count = 0;
  uint64_t sum[3] = {0, 0, 0};
};

struct Box {
  std::vector<uint16_t> bins;  // 15-bit colours in the box
  uint64_t weight = 0;
};

// Red is in the top five bits, then green, then blue. Colour (200, 100, 50) has key 25990, and
// channel 1 of it gives 12, which is 100 >> 3.
int channel_of(uint16_t key, int c) {
  return (key >> (10 - 5 * c)) & 31;
}

// Median cut: split the heaviest box with a spread along its widest channel until there are
// `limit` boxes.
std::vector<std::array<uint8_t, 3>> median_cut(const std::vector<Bin>& bins, size_t limit) {
  std::vector<Box> boxes(1);
  for (uint16_t k = 0; k < bins.size(); ++k) {
    if (bins[k].count) {
      boxes[0].bins.push_back(k);
      boxes[0].weight += bins[k].count;
    }
  }
  while (boxes.size() < limit) {
    int best = -1;
    int best_channel = 0;
    uint64_t best_score = 0;
    for (size_t b = 0; b < boxes.size(); ++b) {
      if (boxes[b].bins.size() < 2) continue;
      int lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
      for (uint16_t k : boxes[b].bins) {
        for (int c = 0; c < 3; ++c) {
          lo[c] = std::min(lo[c], channel_of(k, c));
          hi[c] = std::max(hi[c], channel_of(k, c));
        }
      }
      int channel = 0;
      for (int c = 1; c < 3; ++c) {
        if (hi[c] - lo[c] > hi[channel] - lo[channel]) channel = c;
      }
      // Weight alone doesn't decide: 100 pixels with a spread of 3 score 400 and lose to 60 pixels
      // with a spread of 9, which score 600.
      const uint64_t score = boxes[b].weight * static_cast<uint64_t>(hi[channel] - lo[channel] + 1);
      if (score > best_score) {
        best_score = score;
        best = static_cast<int>(b);
        best_channel = channel;
      }
    }
    // Every box is down to one cell, so the palette may end up smaller than `limit`.
    if (best < 0) break;
    Box& box = boxes[static_cast<size_t>(best)];
    std::sort(box.bins.begin(), box.bins.end(), [&](uint16_t a, uint16_t b) {
      return channel_of(a, best_channel) < channel_of(b, best_channel);
    });
    uint64_t running = 0;
    size_t cut = 1;
    // Stops at the cell where half the weight is reached: counts 1, 2, 3, 4 cut after the third.
    // The last cell is never visited, so both halves keep at least one.
    for (size_t i = 0; i + 1 < box.bins.size(); ++i) {
      running += bins[box.bins[i]].count;
      cut = i + 1;
      if (running * 2 >= box.weight) break;
    }
    Box upper;
    upper.bins.assign(box.bins.begin() + static_cast<ptrdiff_t>(cut), box.bins.end());
    box.bins.resize(cut);
    box.weight = running;
    for (uint16_t k : upper.bins)
      upper.weight += bins[k].count;
    box.weight = 0;
    for (uint16_t k : box.bins)
      box.weight += bins[k].count;
    // This may move the boxes in memory, so `box` must not be used after it.
    boxes.push_back(std::move(upper));
  }
  std::vector<std::array<uint8_t, 3>> palette;
  for (const Box& box : boxes) {
    if (box.weight == 0) continue;
    uint64_t sum[3] = {0, 0, 0};
    for (uint16_t k : box.bins) {
      for (int c = 0; c < 3; ++c)
        sum[c] += bins[k].sum[c];
    }
    std::array<uint8_t, 3> colour;
    for (int c = 0; c < 3; ++c) {
      // Adding half the weight rounds to nearest: a sum of 7 over 2 pixels gives 4.
      colour[static_cast<size_t>(c)] = static_cast<uint8_t>((sum[c] + box.weight / 2) / box.weight);
    }
    palette.push_back(colour);
  }
  return palette;
}

// Squared distance with green weighing most and red least. The largest possible value, 9 · 255²,
// fits an int, and a tie goes to the lower index.
uint8_t nearest(const std::vector<std::array<uint8_t, 3>>& palette, int r, int g, int b) {
  int best = 0;
  int best_distance = std::numeric_limits<int>::max();
  for (size_t i = 0; i < palette.size(); ++i) {
    const int dr = r - palette[i][0], dg = g - palette[i][1], db = b - palette[i][2];
    const int d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
    if (d < best_distance) {
      best_distance = d;
      best = static_cast<int>(i);
    }
  }
  return static_cast<uint8_t>(best);
}

void reduce(const Picture& picture, IndexedPicture& out, size_t limit) {
  const uint32_t w = picture.width(), h = picture.height();
  std::vector<Bin> bins(32768);
  const uint8_t* p = picture.pixels().data();
  const size_t n = static_cast<size_t>(w) * h;
  for (size_t i = 0; i < n; ++i, p += 4) {
    if (p[3] < kOpaque) continue;
    Bin& bin = bins[((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3)];
    ++bin.count;
    for (int c = 0; c < 3; ++c)
      bin.sum[c] += p[c];
  }
  std::vector<std::array<uint8_t, 3>> colours = median_cut(bins, limit);
  const uint8_t base = static_cast<uint8_t>(out.palette.size());
  out.palette.insert(out.palette.end(), colours.begin(), colours.end());

  // The nearest colour of every 15-bit cell, found when first needed.
  std::vector<int16_t> cache(32768, -1);
  auto lookup = [&](int r, int g, int b) -> uint8_t {
    const size_t key = static_cast<size_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    if (cache[key] < 0) {
      // The cell's centre is matched, not the colour asked for, so the cached answer doesn't
      // depend on which pixel came first. A red of 203 is looked up as 204.
      cache[key] = nearest(colours, (r & ~7) | 4, (g & ~7) | 4, (b & ~7) | 4);
    }
    return static_cast<uint8_t>(cache[key]);
  };

  // Floyd–Steinberg, errors in sixteenths, carried in two rows.
  std::vector<int> here(3 * (static_cast<size_t>(w) + 2)), next(here.size());
  for (uint32_t y = 0; y < h; ++y) {
    // After the swap `next` still holds the errors of a finished row, which must not be added
    // again.
    std::fill(next.begin(), next.end(), 0);
    const uint8_t* row = picture.row(y).data();
    uint8_t* dst = out.indices.data() + static_cast<size_t>(y) * w;
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* px = row + 4 * x;
      // Nothing is spread from a transparent pixel, and error that reached it is dropped.
      if (px[3] < kOpaque) {
        dst[x] = *out.transparent;
        continue;
      }
      int v[3];
      for (int c = 0; c < 3; ++c) {
        // Pixel x sits at slot x + 1; the spare slot at each end takes the error pushed past the
        // row's edges without a bounds test.
        v[c] = std::clamp(px[c] + here[3 * (x + 1) + c] / 16, 0, 255);
      }
      const uint8_t index = lookup(v[0], v[1], v[2]);
      dst[x] = static_cast<uint8_t>(base + index);
      for (int c = 0; c < 3; ++c) {
        // The shares 7, 3, 5 and 1 add up to 16, so an error of 16 passes on 7 to the right and 3,
        // 5 and 1 to the row below.
        const int e = v[c] - colours[index][static_cast<size_t>(c)];
        here[3 * (x + 2) + c] += e * 7;
        next[3 * x + c] += e * 3;
        next[3 * (x + 1) + c] += e * 5;
        next[3 * (x + 2) + c] += e;
      }
    }
    std::swap(here, next);
  }
}

}  // namespace

Result<IndexedPicture> reduce_to_palette(const Picture& picture) {
  try {
    IndexedPicture out;
    const size_t n = static_cast<size_t>(picture.width()) * picture.height();
    out.indices.resize(n);
    bool any_transparent = false;
    const uint8_t* p = picture.pixels().data();
    for (size_t i = 0; i < n && !any_transparent; ++i)
      any_transparent = p[4 * i + 3] < kOpaque;
    if (any_transparent) {
      out.transparent = 0;
      out.palette.push_back({0, 0, 0});
    }
    // The transparent entry uses one of the 256 places, which keeps base plus index within a byte.
    const size_t limit = any_transparent ? 255 : 256;
    std::optional<std::unordered_map<uint32_t, uint8_t>> exact = exact_colours(picture, limit);
    if (!exact) {
      reduce(picture, out, limit);
      return out;
    }
    const uint8_t base = static_cast<uint8_t>(out.palette.size());
    out.palette.resize(base + exact->size());
    for (const auto& [colour, index] : *exact) {
      // The map's iteration order doesn't matter, as each colour carries its own index.
      out.palette[base + index] = {static_cast<uint8_t>(colour & 0xFF),
                                   static_cast<uint8_t>((colour >> 8) & 0xFF),
                                   static_cast<uint8_t>((colour >> 16) & 0xFF)};
    }
    // `p` is still at the first pixel, because the transparency scan indexed from it without
    // moving it. The lookup finds every opaque colour, since `exact_colours` applied the same
    // alpha test.
    for (size_t i = 0; i < n; ++i, p += 4) {
      out.indices[i] =
          p[3] < kOpaque ? *out.transparent : static_cast<uint8_t>(base + exact->at(pack(p)));
    }
    return out;
  } catch (const std::bad_alloc&) {
    return fail(error_from_message("There isn't enough memory to write the GIF."));
  }
}

}  // namespace tovik::picture_internal
