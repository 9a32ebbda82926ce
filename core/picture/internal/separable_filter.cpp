#include "core/picture/internal/separable_filter.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/picture/internal/parallel_jobs.hpp"

namespace tovik::picture_internal {

namespace {

// The rows of one strip that a job keeps at once should stay in a core's own cache.
constexpr size_t kWindowBytes = 512 * 1024;
// How many output rows are combined together, and the floats of each row they share one block
// of: one block of eight vectors of sixteen floats, of a 76-row window, takes 38 KB.
constexpr uint32_t kRowGroup = 16;
constexpr size_t kColumnBlock = 128;

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

// Four floats that the compiler keeps in one vector register (SSE on x86-64, NEON on ARM).
typedef float Vec4 __attribute__((vector_size(16)));
// Eight floats: one AVX register where the processor has AVX2, two SSE ones otherwise.
typedef float Vec8 __attribute__((vector_size(32)));
// Sixteen floats: one AVX-512 register.
typedef float Vec16 __attribute__((vector_size(64)));

// The helpers below pass eight-float vectors by value, which the compilers warn changes the ABI
// between AVX and plain x86-64; they are always inlined, so no such value crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

template <class V>
[[gnu::always_inline]] inline V load(const float* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
[[gnu::always_inline]] inline void store(float* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

template <class V>
[[gnu::always_inline]] inline V splat(float x) {
  return V{} + x;
}

Vec4 load4(const float* p) {
  return load<Vec4>(p);
}
void store4(float* p, Vec4 v) {
  store(p, v);
}

bool is_symmetric(const float* weights, uint32_t count) {
  if (count < 3 || count % 2 == 0) return false;
  for (uint32_t k = 0; k < count / 2; ++k) {
    if (weights[k] != weights[count - 1 - k]) return false;
  }
  return true;
}

// out[i] = sum over k of weights[k] · rows[k][i], for i in [begin, n), in vectors of type V. Blocks
// of eight vectors stay in registers while all the taps are added, so each tap costs one load
// per vector of outputs and the output is written once. A symmetric kernel (every Gaussian, and
// the middle of a picture being blurred) adds the two rows of each equal weight before
// multiplying: half the products. Every output is summed in the same order whatever V is, and
// no multiply and add are fused, so each vector width gives the same floats.
template <class V>
[[gnu::always_inline]] inline void weighted_sum_in(float* out, const float* const* rows,
                                                   const float* weights, uint32_t count,
                                                   size_t begin, size_t n) {
  constexpr size_t L = sizeof(V) / sizeof(float);
  const bool symmetric = is_symmetric(weights, count);
  const uint32_t pairs = symmetric ? count / 2 : 0;
  size_t i = begin;
  for (; i + 8 * L <= n; i += 8 * L) {
    V a0 = {}, a1 = {}, a2 = {}, a3 = {}, a4 = {}, a5 = {}, a6 = {}, a7 = {};
    for (uint32_t k = 0; k < pairs; ++k) {
      const float* r = rows[k] + i;
      const float* q = rows[count - 1 - k] + i;
      const V w = splat<V>(weights[k]);
      a0 += w * (load<V>(r) + load<V>(q));
      a1 += w * (load<V>(r + L) + load<V>(q + L));
      a2 += w * (load<V>(r + 2 * L) + load<V>(q + 2 * L));
      a3 += w * (load<V>(r + 3 * L) + load<V>(q + 3 * L));
      a4 += w * (load<V>(r + 4 * L) + load<V>(q + 4 * L));
      a5 += w * (load<V>(r + 5 * L) + load<V>(q + 5 * L));
      a6 += w * (load<V>(r + 6 * L) + load<V>(q + 6 * L));
      a7 += w * (load<V>(r + 7 * L) + load<V>(q + 7 * L));
    }
    for (uint32_t k = pairs; k < count - pairs; ++k) {
      const float* r = rows[k] + i;
      const V w = splat<V>(weights[k]);
      a0 += w * load<V>(r);
      a1 += w * load<V>(r + L);
      a2 += w * load<V>(r + 2 * L);
      a3 += w * load<V>(r + 3 * L);
      a4 += w * load<V>(r + 4 * L);
      a5 += w * load<V>(r + 5 * L);
      a6 += w * load<V>(r + 6 * L);
      a7 += w * load<V>(r + 7 * L);
    }
    store(out + i, a0);
    store(out + i + L, a1);
    store(out + i + 2 * L, a2);
    store(out + i + 3 * L, a3);
    store(out + i + 4 * L, a4);
    store(out + i + 5 * L, a5);
    store(out + i + 6 * L, a6);
    store(out + i + 7 * L, a7);
  }
  // The rest, in the same order of taps as the blocks (pairs first), so that an output's value
  // does not depend on where the blocks happen to end: whole vectors, then four floats, then one.
  for (; i + L <= n; i += L) {
    V a = {};
    for (uint32_t k = 0; k < pairs; ++k) {
      a += splat<V>(weights[k]) * (load<V>(rows[k] + i) + load<V>(rows[count - 1 - k] + i));
    }
    for (uint32_t k = pairs; k < count - pairs; ++k)
      a += splat<V>(weights[k]) * load<V>(rows[k] + i);
    store(out + i, a);
  }
  for (; i + 4 <= n; i += 4) {
    Vec4 a = {};
    for (uint32_t k = 0; k < pairs; ++k) {
      a +=
          splat<Vec4>(weights[k]) * (load<Vec4>(rows[k] + i) + load<Vec4>(rows[count - 1 - k] + i));
    }
    for (uint32_t k = pairs; k < count - pairs; ++k)
      a += splat<Vec4>(weights[k]) * load<Vec4>(rows[k] + i);
    store(out + i, a);
  }
  for (; i < n; ++i) {
    float a = 0.0f;
    for (uint32_t k = 0; k < pairs; ++k)
      a += weights[k] * (rows[k][i] + rows[count - 1 - k][i]);
    for (uint32_t k = pairs; k < count - pairs; ++k)
      a += weights[k] * rows[k][i];
    out[i] = a;
  }
}

void weighted_sum_portable(float* out, const float* const* rows, const float* weights,
                           uint32_t count, size_t begin, size_t n) {
  weighted_sum_in<Vec4>(out, rows, weights, count, begin, n);
}

std::atomic<SumLanes> chosen_lanes{SumLanes::widest};

#if defined(__x86_64__)
// The same sums eight lanes at a time, for processors with AVX2; chosen at run time, so the
// build itself stays for any x86-64.
[[gnu::target("avx2")]] void weighted_sum_avx2(float* out, const float* const* rows,
                                               const float* weights, uint32_t count, size_t begin,
                                               size_t n) {
  weighted_sum_in<Vec8>(out, rows, weights, count, begin, n);
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

// Sixteen lanes, for processors with AVX-512: twice the floats an instruction adds where the
// processor has the units for it.
[[gnu::target("avx512f")]] void weighted_sum_avx512(float* out, const float* const* rows,
                                                    const float* weights, uint32_t count,
                                                    size_t begin, size_t n) {
  weighted_sum_in<Vec16>(out, rows, weights, count, begin, n);
}

bool has_avx512() {
  static const bool yes = __builtin_cpu_supports("avx512f");
  return yes;
}
#endif

void weighted_sum(float* out, const float* const* rows, const float* weights, uint32_t count,
                  size_t begin, size_t n) {
#if defined(__x86_64__)
  const SumLanes lanes = chosen_lanes.load(std::memory_order_relaxed);
  if (lanes == SumLanes::widest && has_avx512()) {
    return weighted_sum_avx512(out, rows, weights, count, begin, n);
  }
  if (lanes != SumLanes::four && has_avx2()) {
    return weighted_sum_avx2(out, rows, weights, count, begin, n);
  }
#endif
  weighted_sum_portable(out, rows, weights, count, begin, n);
}

void weighted_sum(float* out, const float* const* rows, const float* weights, uint32_t count,
                  size_t n) {
  weighted_sum(out, rows, weights, count, 0, n);
}

// Output pixels of a strip from a row of input columns through per-column taps; `in` starts at
// input column in_first. With three or four channels a pixel is one vector; with three the
// vector reaches one float past the pixel, so `in` must have one float to spare at its end.
template <int C>
void columns_from_table(const float* in, uint32_t in_first, const Taps* taps, const float* weights,
                        uint32_t n_out, float* out) {
  for (uint32_t o = 0; o < n_out; ++o) {
    const Taps& t = taps[o];
    const float* s = in + static_cast<size_t>(t.first - in_first) * C;
    const float* w = weights + t.offset;
    if constexpr (C >= 3) {
      Vec4 acc = {};
      for (uint32_t k = 0; k < t.count; ++k)
        acc += w[k] * load4(s + k * C);
      float lanes[4];
      store4(lanes, acc);
      std::memcpy(out + o * C, lanes, C * sizeof(float));
    } else {
      float acc[C] = {};
      for (uint32_t k = 0; k < t.count; ++k) {
        for (int c = 0; c < C; ++c)
          acc[c] += w[k] * s[k * C + c];
      }
      for (int c = 0; c < C; ++c)
        out[o * C + c] = acc[c];
    }
  }
}

void columns_from_table(uint32_t channels, const float* in, uint32_t in_first, const Taps* taps,
                        const float* weights, uint32_t n_out, float* out) {
  switch (channels) {
    case 1:
      return columns_from_table<1>(in, in_first, taps, weights, n_out, out);
    case 2:
      return columns_from_table<2>(in, in_first, taps, weights, n_out, out);
    case 3:
      return columns_from_table<3>(in, in_first, taps, weights, n_out, out);
    default:
      return columns_from_table<4>(in, in_first, taps, weights, n_out, out);
  }
}

// How the channels of one layout are read and written.
struct ChannelFormat {
  uint32_t channels;
  uint32_t bytes;  // per channel
  bool alpha;
  float max;  // the value of a full channel
};

ChannelFormat format_of(PixelLayout layout) {
  const uint32_t bytes = channel_bytes(layout);
  return {channel_count(layout), bytes, has_alpha(layout),
          bytes == 1   ? 255.0f
          : bytes == 2 ? 65535.0f
                       : 1.0f};
}

// Input columns [first, first + n) of one row as floats, colour premultiplied by alpha.
void load_row(const ChannelFormat& f, const uint8_t* row, uint32_t first, uint32_t n, float* out) {
  const size_t count = static_cast<size_t>(n) * f.channels;
  const uint8_t* s = row + static_cast<size_t>(first) * f.channels * f.bytes;
  switch (f.bytes) {
    case 1:
      for (size_t i = 0; i < count; ++i)
        out[i] = s[i];
      break;
    case 2:
      for (size_t i = 0; i < count; ++i)
        out[i] = load_u16(s + 2 * i);
      break;
    default:
      std::memcpy(out, s, count * sizeof(float));
      break;
  }
  if (!f.alpha) return;
  const uint32_t c = f.channels;
  const float inv = 1.0f / f.max;
  for (uint32_t p = 0; p < n; ++p) {
    float* px = out + static_cast<size_t>(p) * c;
    const float a = px[c - 1] * inv;
    for (uint32_t k = 0; k + 1 < c; ++k)
      px[k] *= a;
  }
}

template <class T>
void put(uint8_t* at, float v) {
  if constexpr (sizeof(T) == 1) {
    *at = static_cast<uint8_t>(v + 0.5f);
  } else if constexpr (sizeof(T) == 2) {
    store_u16(at, static_cast<uint16_t>(v + 0.5f));
  } else {
    store_f32(at, v);
  }
}

// Premultiplied floats back to the row's channel type, from column `first` on.
template <class T>
void store_row_as(const ChannelFormat& f, const float* in, uint32_t n, uint8_t* row,
                  uint32_t first) {
  const uint32_t c = f.channels;
  uint8_t* d = row + static_cast<size_t>(first) * c * sizeof(T);
  const size_t count = static_cast<size_t>(n) * c;
  if (!f.alpha) {
    for (size_t i = 0; i < count; ++i) {
      put<T>(d + i * sizeof(T), std::clamp(in[i], 0.0f, f.max));
    }
    return;
  }
  for (uint32_t p = 0; p < n; ++p) {
    const float* px = in + static_cast<size_t>(p) * c;
    uint8_t* dp = d + static_cast<size_t>(p) * c * sizeof(T);
    const float a = std::clamp(px[c - 1], 0.0f, f.max);
    const float scale = a > 0.0f ? f.max / a : 0.0f;
    for (uint32_t k = 0; k + 1 < c; ++k) {
      put<T>(dp + k * sizeof(T), std::clamp(px[k] * scale, 0.0f, f.max));
    }
    put<T>(dp + (c - 1) * sizeof(T), a);
  }
}

void store_row(const ChannelFormat& f, const float* in, uint32_t n, uint8_t* row, uint32_t first) {
  switch (f.bytes) {
    case 1:
      return store_row_as<uint8_t>(f, in, n, row, first);
    case 2:
      return store_row_as<uint16_t>(f, in, n, row, first);
    default:
      return store_row_as<float>(f, in, n, row, first);
  }
}

// One job's share of a pass: output rows [y0, y1) and columns [x0, x1).
struct Piece {
  uint32_t y0, y1, x0, x1;
};

class PassRunner {
 public:
  PassRunner(const Picture& source, const SeparablePass& pass, Picture& out, bool columns_first)
      : source_(source),
        pass_(pass),
        out_(out),
        format_(format_of(source.layout())),
        radius_(pass.uniform.empty() ? 0 : static_cast<uint32_t>(pass.uniform.size() / 2)),
        columns_first_(columns_first) {
    if (!columns_first_) choose_group();
  }

  void run(const Piece& piece) const {
    if (columns_first_) {
      run_columns_first(piece);
    } else {
      run_rows_first(piece);
    }
  }

 private:
  // The input columns [first, end) that the output columns of a strip need.
  std::pair<uint32_t, uint32_t> input_columns(const Piece& piece) const {
    if (radius_ > 0) {
      return {
          piece.x0 > radius_ ? piece.x0 - radius_ : 0,
          static_cast<uint32_t>(std::min<uint64_t>(source_.width(), uint64_t{piece.x1} + radius_))};
    }
    uint32_t first = pass_.columns.taps[piece.x0].first, end = 0;
    for (uint32_t x = piece.x0; x < piece.x1; ++x) {
      const Taps& t = pass_.columns.taps[x];
      first = std::min(first, t.first);
      end = std::max(end, t.first + t.count);
    }
    return {first, end};
  }

  // Enlarging, blurring: each input row of the strip is converted once into a sliding window of
  // rows; an output row combines its rows of the window, then its columns. The rows of a group
  // of output rows are combined together, a block of columns at a time: the block's part of the
  // window (about 20 KB for a blur of sigma 10) then stays in the core's first-level cache while
  // every row of the group reads it, where one output row after the other would read the whole
  // window from the second-level cache each time.
  void run_rows_first(const Piece& piece) const {
    const uint32_t c = format_.channels;
    const auto [in_first, in_end] = input_columns(piece);
    const uint32_t in_cols = in_end - in_first;
    const size_t row_len = static_cast<size_t>(in_cols) * c;
    const uint32_t widest = pass_.rows.widest;
    const uint32_t out_cols = piece.x1 - piece.x0;

    std::vector<float> window(row_len * slots_);
    std::vector<float> combined(row_len * group_ + 1);  // one to spare: see columns_from_table
    std::vector<float> padded;
    if (radius_ > 0) padded.resize((static_cast<size_t>(out_cols) + 2 * radius_) * c);
    std::vector<float> result(static_cast<size_t>(out_cols) * c);
    std::vector<const float*> rows(static_cast<size_t>(widest) * group_);
    std::vector<const float*> column_rows(pass_.uniform.size());

    uint32_t next_row = 0;  // the first input row not loaded yet
    for (uint32_t y0 = piece.y0; y0 < piece.y1; y0 += group_) {
      const uint32_t y1 = std::min(piece.y1, y0 + group_);
      next_row = std::max(next_row, pass_.rows.taps[y0].first);
      const Taps& last = pass_.rows.taps[y1 - 1];
      for (; next_row < last.first + last.count; ++next_row) {
        load_row(format_, source_.row(next_row).data(), in_first, in_cols,
                 window.data() + (next_row % slots_) * row_len);
      }
      for (uint32_t y = y0; y < y1; ++y) {
        const Taps& t = pass_.rows.taps[y];
        const float** r = rows.data() + static_cast<size_t>(y - y0) * widest;
        for (uint32_t k = 0; k < t.count; ++k) {
          r[k] = window.data() + ((t.first + k) % slots_) * row_len;
        }
      }
      for (size_t begin = 0; begin < row_len; begin += kColumnBlock) {
        const size_t end = std::min(row_len, begin + kColumnBlock);
        for (uint32_t y = y0; y < y1; ++y) {
          const Taps& t = pass_.rows.taps[y];
          weighted_sum(combined.data() + static_cast<size_t>(y - y0) * row_len,
                       rows.data() + static_cast<size_t>(y - y0) * widest,
                       pass_.rows.weights.data() + t.offset, t.count, begin, end);
        }
      }

      for (uint32_t y = y0; y < y1; ++y) {
        const float* row = combined.data() + static_cast<size_t>(y - y0) * row_len;
        if (radius_ > 0) {
          combine_uniform(row, in_first, piece.x0, out_cols, padded.data(), result.data(),
                          column_rows.data());
        } else {
          columns_from_table(c, row, in_first, pass_.columns.taps.data() + piece.x0,
                             pass_.columns.weights.data(), out_cols, result.data());
        }
        store_row(format_, result.data(), out_cols, out_.row(y).data(), piece.x0);
      }
    }
  }

  // Shrinking across: each input row is converted and resampled to the strip's output columns
  // at once, and the window holds those narrower rows. When shrinking a lot this keeps the
  // window small (it would otherwise hold as many full-width rows as one output row has taps).
  void run_columns_first(const Piece& piece) const {
    const uint32_t c = format_.channels;
    const auto [in_first, in_end] = input_columns(piece);
    const uint32_t in_cols = in_end - in_first;
    const uint32_t slots = pass_.rows.widest;
    const uint32_t out_cols = piece.x1 - piece.x0;
    const size_t row_len = static_cast<size_t>(out_cols) * c;

    std::vector<float> input(static_cast<size_t>(in_cols) * c + 1);  // one to spare
    std::vector<float> window(row_len * slots);
    std::vector<float> result(row_len);
    std::vector<const float*> rows(slots);

    uint32_t next_row = 0;
    for (uint32_t y = piece.y0; y < piece.y1; ++y) {
      const Taps& t = pass_.rows.taps[y];
      next_row = std::max(next_row, t.first);
      for (; next_row < t.first + t.count; ++next_row) {
        load_row(format_, source_.row(next_row).data(), in_first, in_cols, input.data());
        columns_from_table(c, input.data(), in_first, pass_.columns.taps.data() + piece.x0,
                           pass_.columns.weights.data(), out_cols,
                           window.data() + (next_row % slots) * row_len);
      }
      for (uint32_t k = 0; k < t.count; ++k) {
        rows[k] = window.data() + ((t.first + k) % slots) * row_len;
      }
      weighted_sum(result.data(), rows.data(), pass_.rows.weights.data() + t.offset, t.count,
                   row_len);
      store_row(format_, result.data(), out_cols, out_.row(y).data(), piece.x0);
    }
  }

  // The same kernel at every column: the row is laid out with `radius_` columns of margin on
  // both sides (edge pixels repeated), after which output sample i is a weighted sum of the
  // samples i, i + c, i + 2c, ... of that row, a contiguous loop over all channels at once.
  void combine_uniform(const float* combined, uint32_t in_first, uint32_t x0, uint32_t out_cols,
                       float* padded, float* result, const float** rows) const {
    const uint32_t c = format_.channels;
    const int64_t last = static_cast<int64_t>(source_.width()) - 1;
    const uint32_t padded_cols = out_cols + 2 * radius_;
    const int64_t start = static_cast<int64_t>(x0) - radius_;
    for (uint32_t p = 0; p < padded_cols;) {
      const int64_t column = start + p;
      if (column >= 0 && column <= last) {
        // A run of real columns in one copy.
        const uint32_t run =
            static_cast<uint32_t>(std::min<int64_t>(padded_cols - p, last - column + 1));
        std::memcpy(padded + static_cast<size_t>(p) * c,
                    combined + static_cast<size_t>(column - in_first) * c,
                    static_cast<size_t>(run) * c * sizeof(float));
        p += run;
      } else {
        const int64_t edge = std::clamp<int64_t>(column, 0, last);
        std::memcpy(padded + static_cast<size_t>(p) * c,
                    combined + static_cast<size_t>(edge - in_first) * c, c * sizeof(float));
        ++p;
      }
    }
    const uint32_t taps = static_cast<uint32_t>(pass_.uniform.size());
    for (uint32_t k = 0; k < taps; ++k)
      rows[k] = padded + static_cast<size_t>(k) * c;
    weighted_sum(result, rows, pass_.uniform.data(), taps, static_cast<size_t>(out_cols) * c);
  }

  // Output rows are combined in groups when the rows a group needs are hardly more than one
  // output row needs (blurring, enlarging: each next output row moves at most one input row on),
  // else one by one, as a strong shrink would need far more rows at once. The window is a ring
  // of as many rows as any group needs.
  void choose_group() {
    const std::vector<Taps>& taps = pass_.rows.taps;
    const uint32_t widest = pass_.rows.widest;
    auto ring_for = [&](uint32_t group) {
      uint32_t most = widest;
      for (size_t y = 0; y < taps.size(); ++y) {
        const Taps& last = taps[std::min(taps.size() - 1, y + group - 1)];
        most = std::max(most, last.first + last.count - taps[y].first);
      }
      return most;
    };
    const uint32_t ring = ring_for(kRowGroup);
    if (ring <= widest + kRowGroup - 1) {
      group_ = kRowGroup;
      slots_ = ring;
    } else {
      group_ = 1;
      slots_ = widest;
    }
  }

  const Picture& source_;
  const SeparablePass& pass_;
  Picture& out_;
  ChannelFormat format_;
  uint32_t radius_;
  bool columns_first_;
  uint32_t group_ = 1;
  uint32_t slots_ = 0;
};

}  // namespace

double filter_support(ResampleFilter filter) {
  switch (filter) {
    case ResampleFilter::nearest:
      return 0.5;
    case ResampleFilter::triangle:
      return 1.0;
    case ResampleFilter::lanczos3:
      return 3.0;
  }
  return 1.0;
}

double filter_weight(ResampleFilter filter, double x) {
  x = std::fabs(x);
  switch (filter) {
    case ResampleFilter::nearest:
      return x <= 0.5 ? 1.0 : 0.0;
    case ResampleFilter::triangle:
      return x < 1.0 ? 1.0 - x : 0.0;
    case ResampleFilter::lanczos3:
      return x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
  }
  return 0.0;
}

AxisKernel resample_axis(uint32_t in_size, uint32_t out_size, uint32_t out_first,
                         uint32_t out_count, ResampleFilter filter) {
  AxisKernel kernel;
  kernel.taps.reserve(out_count);
  const double scale = static_cast<double>(in_size) / out_size;
  const double widen = std::max(scale, 1.0);
  const double support = filter_support(filter) * widen;
  const auto in_end = static_cast<int64_t>(in_size);
  std::vector<double> w;
  for (uint32_t o = out_first; o < out_first + out_count; ++o) {
    const double centre = (o + 0.5) * scale;
    int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(std::floor(centre - support + 0.5)));
    int64_t hi = std::min(in_end, static_cast<int64_t>(std::floor(centre + support + 0.5)));
    if (hi <= lo) {
      lo = std::clamp<int64_t>(static_cast<int64_t>(std::floor(centre)), 0, in_end - 1);
      hi = lo + 1;
    }
    w.clear();
    double sum = 0.0;
    for (int64_t j = lo; j < hi; ++j) {
      w.push_back(filter_weight(filter, (static_cast<double>(j) + 0.5 - centre) / widen));
      sum += w.back();
    }
    Taps taps{static_cast<uint32_t>(lo), static_cast<uint32_t>(hi - lo), kernel.weights.size()};
    if (sum == 0.0) {
      // Only possible for a degenerate filter reach: fall back to the nearest sample.
      std::fill(w.begin(), w.end(), 0.0);
      w[static_cast<size_t>(std::clamp<int64_t>(static_cast<int64_t>(centre), lo, hi - 1) - lo)] =
          1.0;
      sum = 1.0;
    }
    for (double v : w)
      kernel.weights.push_back(static_cast<float>(v / sum));
    kernel.widest = std::max(kernel.widest, taps.count);
    kernel.taps.push_back(taps);
  }
  return kernel;
}

std::vector<float> gaussian_weights(float sigma) {
  const auto radius = static_cast<int64_t>(std::ceil(3.0 * static_cast<double>(sigma)));
  std::vector<double> w;
  double sum = 0.0;
  const double two_s2 = 2.0 * static_cast<double>(sigma) * static_cast<double>(sigma);
  for (int64_t k = -radius; k <= radius; ++k) {
    w.push_back(std::exp(-static_cast<double>(k * k) / two_s2));
    sum += w.back();
  }
  std::vector<float> out;
  out.reserve(w.size());
  for (double v : w)
    out.push_back(static_cast<float>(v / sum));
  return out;
}

AxisKernel gaussian_axis(uint32_t size, const std::vector<float>& weights) {
  AxisKernel kernel;
  kernel.taps.reserve(size);
  const auto radius = static_cast<int64_t>(weights.size() / 2);
  const auto last = static_cast<int64_t>(size) - 1;
  for (int64_t i = 0; i <= last; ++i) {
    const int64_t lo = std::max<int64_t>(0, i - radius);
    const int64_t hi = std::min(last, i + radius);
    Taps taps{static_cast<uint32_t>(lo), static_cast<uint32_t>(hi - lo + 1), kernel.weights.size()};
    kernel.weights.resize(kernel.weights.size() + taps.count, 0.0f);
    float* w = kernel.weights.data() + taps.offset;
    for (int64_t k = -radius; k <= radius; ++k) {
      const int64_t j = std::clamp(i + k, lo, hi);
      w[j - lo] += weights[static_cast<size_t>(k + radius)];
    }
    kernel.widest = std::max(kernel.widest, taps.count);
    kernel.taps.push_back(taps);
  }
  return kernel;
}

void choose_sum_lanes(SumLanes lanes) {
  chosen_lanes.store(lanes, std::memory_order_relaxed);
}

Result<Picture> run_separable(const Picture& source, const SeparablePass& pass,
                              const TaskContext& context) {
  const bool uniform = !pass.uniform.empty();
  const auto out_width = uniform ? source.width() : static_cast<uint32_t>(pass.columns.taps.size());
  const auto out_height = static_cast<uint32_t>(pass.rows.taps.size());
  // The pieces below write every output pixel once.
  auto made = source.empty() ? Picture::blank(out_width, out_height, source.layout())
                             : Picture::unfilled(out_width, out_height, source.layout());
  if (!made) return made;
  Picture& out = *made;
  if (out.empty() || source.empty()) return made;

  const uint32_t c = channel_count(source.layout());
  const uint32_t in_width = source.width();
  const uint32_t row_taps = pass.rows.widest;
  const uint32_t column_taps =
      uniform ? static_cast<uint32_t>(pass.uniform.size()) : std::max(pass.columns.widest, 1u);

  const bool columns_first = !uniform && pass.columns_first;
  const size_t window_row_cols = std::max<size_t>(16, kWindowBytes / (size_t{row_taps} * c * 4));

  // Strips: as many output columns as keep a strip's window of rows within kWindowBytes.
  size_t strip = uniform || columns_first
                     ? window_row_cols
                     : std::max<size_t>(16, window_row_cols * out_width / in_width);
  strip = std::min<size_t>(strip, out_width);
  const size_t strips = (out_width + strip - 1) / strip;
  strip = (out_width + strips - 1) / strips;

  const double cost = columns_first ? static_cast<double>(c) * out_width *
                                          (static_cast<double>(source.height()) * column_taps +
                                           static_cast<double>(out_height) * row_taps)
                                    : static_cast<double>(c) * out_height *
                                          (static_cast<double>(in_width) * row_taps +
                                           static_cast<double>(out_width) * column_taps);
  const size_t threads = threads_for(context, cost);
  // Several bands per thread even the load out and let a cancel be seen soon; each band reloads
  // the rows its first output row needs, so a band is not made thinner than the output rows such
  // a window spans.
  const size_t spanned = (size_t{row_taps} * out_height + source.height() - 1) / source.height();
  const size_t pieces = pieces_for(context, cost);
  size_t band = (out_height + pieces - 1) / pieces;
  band = std::max<size_t>({band, spanned, 4});
  const size_t bands = (out_height + band - 1) / band;

  const PassRunner runner(source, pass, out, columns_first);
  auto ran = context.run_jobs(bands * strips, threads, [&](size_t job) {
    const size_t b = job / strips, s = job % strips;
    Piece piece;
    piece.y0 = static_cast<uint32_t>(b * band);
    piece.y1 = static_cast<uint32_t>(std::min<size_t>(out_height, (b + 1) * band));
    piece.x0 = static_cast<uint32_t>(s * strip);
    piece.x1 = static_cast<uint32_t>(std::min<size_t>(out_width, (s + 1) * strip));
    runner.run(piece);
  });
  if (!ran) return fail(ran.error());
  return made;
}

}  // namespace tovik::picture_internal
