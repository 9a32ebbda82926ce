/*
 * Pins down how for_each_file treats the token, the progress and a failing step. Steps are lambdas
 * that count their calls and return the input as the written path, so no picture or media code
 * takes part. The first test runs one scenario under four rule sets; the second fails in the
 * middle of a list.
 */
#include "core/convert/internal/file_loop.hpp"

#include <memory>
#include <stop_token>
#include <vector>

#include <gtest/gtest.h>

namespace tovik::convert_internal {
namespace {

namespace fs = std::filesystem;

// Three files whose step reports half of its share and, during the first file, cancels the job:
// what each rule set makes of the token and of the progress.
TEST(FileLoopTest, EachRuleSetTreatsTheTokenAndTheProgressItsOwnWay) {
  struct {
    const char* name;
    FileLoopRules rules;
    bool cancelled;
    size_t steps_run;
    // For three files, a report of 0.5 inside file i lands at (i + 0.5) / 3 when progress is
    // shared: 1/6, 1/2, 5/6. Picture edits pass on the raw 0.5, then add 1/3 once the first file
    // succeeds; the token test before the second file ends the run.
    std::vector<double> reports;
  } cases[] = {
      {"picture edits", kPictureEditRules, true, 1, {0.5, 1.0 / 3}},
      {"metadata", kMetadataRules, true, 1, {0.5}},
      {"media and compress", kSharedProgressRules, false, 3, {1.0 / 6, 0.5, 5.0 / 6}},
      {"duplicate", kQuietRules, false, 3, {0.5, 0.5, 0.5}},
  };
  const std::vector<fs::path> files = {"a", "b", "c"};
  for (const auto& c : cases) {
    std::stop_source stop;
    auto reports = std::make_shared<std::vector<double>>();
    const TaskContext context(
        std::make_shared<const OutputSettings>(), stop.get_token(),
        std::make_shared<const ProgressFn>([reports](double f) { reports->push_back(f); }));
    size_t steps_run = 0;
    auto run = for_each_file(
        files, c.rules,
        [&](const fs::path& file, const TaskContext& step) -> Result<fs::path> {
          ++steps_run;
          step.progress(0.5);
          stop.request_stop();
          return file;
        },
        context);
    EXPECT_EQ(steps_run, c.steps_run) << c.name;
    if (c.cancelled) {
      ASSERT_FALSE(run) << c.name;
      EXPECT_EQ(run.error().kind(), CoreError::Kind::Cancelled) << c.name;
    } else {
      ASSERT_TRUE(run) << c.name;
      EXPECT_EQ(run->outputs, files) << c.name;
    }
    // The sizes must match before the loop below indexes both lists.
    ASSERT_EQ(reports->size(), c.reports.size()) << c.name;
    for (size_t i = 0; i < reports->size(); ++i)
      EXPECT_NEAR((*reports)[i], c.reports[i], 1e-12) << c.name << " report " << i;
  }
}

// Two steps, not three, show that "c" was never started.
TEST(FileLoopTest, TheFirstFailureEndsTheRunWithItsError) {
  size_t steps_run = 0;
  auto run = for_each_file(
      std::vector<fs::path>{"a", "b", "c"}, kSharedProgressRules,
      [&](const fs::path& file, const TaskContext&) -> Result<fs::path> {
        ++steps_run;
        if (file == "b") return fail(error_from_message("b failed"));
        return file;
      },
      standalone_context({}));
  ASSERT_FALSE(run);
  EXPECT_EQ(error_text(run.error()), "b failed");
  EXPECT_EQ(steps_run, 2u);
}

}  // namespace
}  // namespace tovik::convert_internal
