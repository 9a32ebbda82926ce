/*
 * Builds a State on fakes and checks that it hands back its parts, starts with a closed wheel and
 * allows the two locks to nest.
 */
#include "app/state/state.hpp"

#include <gtest/gtest.h>

#include "app/host/testing/fake_host.hpp"
#include "app/jobs/testing/fake_work.hpp"
#include "app/sync/testing/manual_runner.hpp"

namespace tovik {
namespace {

TEST(StateTest, HoldsItsPartsAndStartsWithAClosedWheel) {
  testing::ManualRunner runner;
  auto settings = std::make_shared<CurrentSettings>(default_settings_for(3));
  auto jobs = create_jobs({std::make_shared<testing::FakeHost>(), settings, &runner,
                           std::make_shared<testing::FakeWork>()},
                          3);
  State state("/conf/settings.json", jobs, settings);
  EXPECT_EQ(state.settings_path(), "/conf/settings.json");
  // The same registry, not a copy.
  EXPECT_EQ(state.jobs(), jobs);
  EXPECT_EQ(state.settings().get().parallel, 3u);
  EXPECT_EQ(state.wheel(), WheelSession{});
  EXPECT_TRUE(state.wheel().mode.empty());

  // The gesture thread's order: the settings lock, then the wheel lock inside it.
  bool gestures = state.settings().with_lock([&](const AppSettings& s) {
    // Reversing this nesting could deadlock with a thread that takes the settings lock first.
    state.with_wheel([](WheelSession& wheel) { wheel.picked = false; });
    return s.gestures;
  });
  EXPECT_TRUE(gestures);
  state.with_wheel([](WheelSession& wheel) {
    wheel.files = {"/a.png"};
    wheel.open = true;
  });
  // Read outside `with_wheel`, since `wheel()` takes the same non-recursive lock.
  EXPECT_TRUE(state.wheel().open);
}

}  // namespace
}  // namespace tovik
