// The separable filter engine behind resampling and blurring.
//
// A pass maps every output row to a weighted run of input rows and every output column to a
// weighted run of input columns; the weights are computed once per axis. The engine converts each
// input row to premultiplied single-precision values once, combines rows first and then columns,
// and writes each output pixel once, unpremultiplied and rounded to the channel type. The output
// is cut into bands of rows and strips of columns, sized so that the rows a strip needs stay in
// the core's cache, and the pieces run in parallel on the executor of the TaskContext, which tests
// the cancellation token before each.
//
// Everything here but choose_sum_lanes is pure; run_separable may be called from many threads at
// once. Functions may throw std::bad_alloc; the public operations turn that into an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/picture/picture.hpp"
#include "core/picture/pixel_ops.hpp"

namespace tovik::picture_internal {

// The input samples that make one output sample: [first, first + count), weighted by
// weights[offset … offset + count). Weights of one output sample add up to 1.
struct Taps {
  uint32_t first = 0;
  uint32_t count = 0;
  size_t offset = 0;
};

// The taps of every output sample along one axis. Both ends of the runs never move backwards
// from one output sample to the next, which lets the engine keep a sliding window of rows.
struct AxisKernel {
  std::vector<Taps> taps;
  std::vector<float> weights;
  uint32_t widest = 0;  // the largest count
};

// The value of a resampling filter at distance x (in source pixels of the filter's own scale).
double filter_weight(ResampleFilter filter, double x);
// How far from its centre the filter reaches (Triangle 1, Lanczos3 3; Nearest 0.5).
double filter_support(ResampleFilter filter);

// Resampling an axis of in_size samples to out_size, but only the output samples
// [out_first, out_first + out_count): sample o is centred on (o + 0.5)·in_size / out_size; when
// shrinking, the filter is widened by in_size / out_size. Taps that would fall outside the input
// are left out and the others renormalised.
AxisKernel resample_axis(uint32_t in_size, uint32_t out_size, uint32_t out_first,
                         uint32_t out_count, ResampleFilter filter);

// The normalised Gaussian of sigma over [-r, r], r = ceil(3·sigma): 2r + 1 weights.
std::vector<float> gaussian_weights(float sigma);

// The Gaussian along an axis of `size` samples, output sample i centred on input sample i, with
// samples beyond either edge taken as the edge sample (their weights folded onto it).
AxisKernel gaussian_axis(uint32_t size, const std::vector<float>& weights);

// One separable pass. Rows come from `rows` (one entry per output row). Columns come from
// `columns` (one entry per output column), or, when `uniform` is not empty, from the same
// symmetric kernel at every column with edge samples repeated, the output as wide as the input.
// Columns go first when `columns_first` is set (and `uniform` is empty): right for shrinking
// across, where it keeps the window of rows as narrow as the output. Either order gives the same
// result up to rounding.
struct SeparablePass {
  AxisKernel rows;
  AxisKernel columns;
  std::vector<float> uniform;
  bool columns_first = false;
};

// The vectors the passes sum in: the widest the processor has (sixteen lanes where it has
// AVX-512, eight where it has AVX2), at most eight, or four, the path of every other processor;
// tests choose each to check it on any machine that has it. All give the same floats.
// Process-wide; the widest unless chosen otherwise.
enum class SumLanes { widest, eight, four };
void choose_sum_lanes(SumLanes lanes);

// Runs the pass over the picture on the context's executor, giving a picture of the same layout,
// or CoreError::cancelled() when the context's token fires first.
Result<Picture> run_separable(const Picture& source, const SeparablePass& pass,
                              const TaskContext& context);

}  // namespace tovik::picture_internal
