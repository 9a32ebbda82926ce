/*
 * Follows progress and cancellation through copied, ranged and standalone contexts, with a
 * recorder that keeps each fraction reaching the outermost callback and owns the stop source.
 */
#include "core/base/task_context.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace tovik {
namespace {

// The callback holds `this`, so a Recorder must stay in place and outlive the contexts that report
// to it.
struct Recorder {
  std::vector<double> seen;
  std::stop_source source;
  TaskContext context() {
    auto fn = std::make_shared<const ProgressFn>([this](double x) { seen.push_back(x); });
    return TaskContext(std::make_shared<const OutputSettings>(), source.get_token(), fn);
  }
};

TEST(TaskContextTest, ProgressRange) {
  struct {
    double start, span, in, out;
  } cases[] = {
      {0.5, 0.25, 0.0, 0.5}, {0.5, 0.25, 0.5, 0.625}, {0.5, 0.25, 1.0, 0.75},
      {0.9, 0.5, 1.0, 1.0},  {0.0, 1.0, -0.5, 0.0},
  };
  // The last two cases reach the limits: 0.9 + 1.0 * 0.5 is 1.4, cut to 1, and -0.5 is raised to
  // 0.
  for (const auto& c : cases) {
    Recorder r;
    with_progress_range(r.context(), c.start, c.span).progress(c.in);
    ASSERT_EQ(r.seen.size(), 1u);
    EXPECT_DOUBLE_EQ(r.seen[0], c.out) << c.start << " " << c.span << " " << c.in;
  }
}

TEST(TaskContextTest, NestedRangesAndNan) {
  Recorder r;
  // The inner range applies first: 0.5 becomes 0.75, which the outer one halves to 0.375.
  auto inner = with_progress_range(with_progress_range(r.context(), 0, 0.5), 0.5, 0.5);
  inner.progress(0.5);
  inner.progress(std::nan(""));
  ASSERT_EQ(r.seen.size(), 2u);
  EXPECT_DOUBLE_EQ(r.seen[0], 0.375);
  EXPECT_TRUE(std::isnan(r.seen[1]));
}

TEST(TaskContextTest, CancelReachesEveryCopy) {
  Recorder r;
  auto context = r.context();
  auto copy = context;
  auto ranged = with_progress_range(context, 0.2, 0.3);
  EXPECT_FALSE(ranged.cancelled());
  // Stopped only after the copies were made, to show that they share the stop state.
  r.source.request_stop();
  EXPECT_TRUE(context.cancelled());
  EXPECT_TRUE(copy.cancelled());
  EXPECT_TRUE(ranged.cancelled());
}

TEST(TaskContextTest, StandaloneNeverCancelsAndIgnoresProgress) {
  OutputSettings settings;
  settings.quality = 40;
  auto context = standalone_context(settings);
  context.progress(0.5);
  EXPECT_FALSE(context.cancelled());
  EXPECT_EQ(context.settings().quality, 40);
}

}  // namespace
}  // namespace tovik
