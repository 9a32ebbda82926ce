/*
 * Drives the gesture watcher with scripted pointer samples over a wheel rig and checks the wheel
 * events, the session and the poll periods. `GestureRun` polls once per sample and stores each
 * hiding instead of running it, so a test decides when, or whether, the wheel hides. The shutdown
 * test instead runs `gesture_loop` on a thread of the rig's group, with a probe that never runs
 * out of samples, to check that stopping the group ends both the polling and a pending hiding.
 */
#include "app/wheel/gesture.hpp"

#include <atomic>
#include <deque>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "app/wheel/testing/wheel_rig.hpp"

namespace tovik {
namespace {

using std::chrono::milliseconds;
using testing::WheelRig;

// Answers the scripted samples in turn (then the button up) and moves the desktop's cursor with
// them, as the real pointer would.
class FakeProbe final : public PointerProbe {
 public:
  explicit FakeProbe(testing::FakeDesktop& desktop) : desktop_(desktop) {}
  PointerSample sample() override {
    PointerSample s;
    if (!samples.empty()) {
      s = samples.front();
      samples.pop_front();
    }
    // The watcher opens the wheel at the desktop's cursor and not at the sample's position, so the
    // two have to agree for the anchor checks to mean anything.
    desktop_.cursor = PhysicalPoint{s.x, s.y};
    return s;
  }
  WindowUnder window_at(int32_t, int32_t) override {
    // The point is ignored and `under` is the answer everywhere; the count shows how often the
    // watcher looked for itself.
    ++window_queries;
    return under;
  }
  int drag_distance() override { return distance; }
  std::optional<NotedPress> held_press() override { return noted; }

  std::deque<PointerSample> samples;
  WindowUnder under{WindowRole::file_manager, "thunar"};
  // Stays the same for a whole run, so a second press in one script reads the same number again.
  std::optional<NotedPress> noted;
  // Gives a threshold of 8 px, which the distances in the scripts are built around.
  int distance = 4;
  int window_queries = 0;

 private:
  testing::FakeDesktop& desktop_;
};

// Returns at once and reports a full wait, so a hiding run by a test goes straight on to its check
// of `clickable`.
class FakeClock final : public GestureClock {
 public:
  bool sleep_for(milliseconds period) override {
    slept.push_back(period);
    return true;
  }
  std::vector<milliseconds> slept;
};

struct Keys {
  bool shift = false;
  bool control = false;
  bool alt = false;
};

PointerSample held(int32_t x, int32_t y, Keys keys = {}) {
  // The values follow the field order of `PointerSample`: position, primary button, then Shift,
  // Ctrl and Alt.
  return {x, y, true, keys.shift, keys.control, keys.alt};
}
PointerSample up(int32_t x = 0, int32_t y = 0) {
  return {x, y, false, false, false, false};
}

constexpr Keys kShift{true, false, false};
constexpr Keys kControl{false, true, false};
constexpr Keys kAlt{false, false, true};
constexpr Keys kControlAlt{false, true, true};
constexpr Keys kControlShift{true, true, false};

// Runs the watcher over the samples, one poll each; gives the periods it asked for.
struct GestureRun {
  explicit GestureRun(std::vector<PointerSample> samples) : probe(rig.desktop) {
    probe.samples.assign(samples.begin(), samples.end());
  }
  // The mode of every "wheel" event sent, in order, once the posted window work has run.
  std::vector<std::string> wheel_modes() {
    rig.run_posted();
    std::vector<std::string> modes;
    for (const auto& event : rig.wheel_events())
      modes.push_back(event["mode"]);
    return modes;
  }
  std::vector<milliseconds> poll_all() {
    // The watcher is gone by the time a test runs a stored hiding. That works because the work
    // holds its own copy of the services and refers to `clock`, which lives as long as this run.
    GestureWatcher watcher(rig.services(), probe, clock, [this](std::function<void()> work) {
      hides.push_back(std::move(work));
    });
    std::vector<milliseconds> periods;
    // Stops as soon as the script is used up, so there is one period per sample and no extra poll
    // that would read as a release.
    while (!probe.samples.empty())
      periods.push_back(watcher.poll());
    return periods;
  }
  // Declared before `probe`, which is built with a reference to the rig's desktop; members are
  // constructed in the order of their declaration.
  WheelRig rig;
  FakeProbe probe;
  FakeClock clock;
  std::vector<std::function<void()>> hides;
};

TEST(GestureTest, DragsOpenTheWheelInTheModeOfTheHeldKeys) {
  struct {
    const char* name;
    // The first held sample is the press and only sets the start; later ones are measured from it.
    // With Shift held from 100 to 109 the distance is 9, more than 8, so the second sample opens
    // the wheel in "convert".
    std::vector<PointerSample> samples;
    // The mode of every "wheel" event sent, in order: the opening, then each change.
    std::vector<std::string> modes;
    WindowUnder under = {WindowRole::file_manager, "thunar"};
    bool gestures = true;
    std::vector<std::string> excluded = {};
  } cases[] = {
      {"8 px on each axis is not yet a drag",
       {held(100, 100, kShift), held(108, 108, kShift), held(92, 92, kShift)},
       {}},
      {"9 px across", {held(100, 100, kShift), held(109, 100, kShift)}, {"convert"}},
      {"9 px up", {held(100, 100, kShift), held(100, 91, kShift)}, {"convert"}},
      {"Ctrl and Alt give actions", {held(100, 100), held(120, 100, kControlAlt)}, {"actions"}},
      {"Ctrl and Shift give tools", {held(100, 100), held(120, 100, kControlShift)}, {"tools"}},
      {"a modifier pressed after the threshold opens it then",
       {held(100, 100), held(130, 100), held(100, 100), held(101, 100, kAlt)},
       {"actions"}},
      {"the mode follows the keys and stays when they are let go",
       {held(100, 100, kShift), held(120, 100, kShift), held(125, 100, kControl), held(126, 100),
        held(127, 100, kControl)},
       {"convert", "tools"}},
      {"the desktop qualifies",
       {held(5, 5), held(50, 50, kShift)},
       {"convert"},
       {WindowRole::desktop, ""}},
      {"another program's window never does",
       {held(5, 5, kShift), held(50, 50, kShift), held(60, 60, kAlt)},
       {},
       {WindowRole::other, "gimp"}},
      {"gestures off", {held(5, 5), held(50, 50, kShift)}, {}, {}, false},
      {"an excluded program, written in capitals with spaces",
       {held(5, 5), held(50, 50, kShift)},
       {},
       {WindowRole::file_manager, "thunar"},
       true,
       {"gimp", "  THUNAR "}},
      {"a blank entry excludes a program that cannot be named",
       {held(5, 5), held(50, 50, kShift)},
       {},
       {WindowRole::desktop, ""},
       true,
       {" "}},
      {"a blank entry leaves a named program alone",
       {held(5, 5), held(50, 50, kShift)},
       {"convert"},
       {WindowRole::file_manager, "nemo"},
       true,
       {""}},
      {"a new press qualifies anew",
       {held(5, 5), up(), held(100, 100), held(120, 100, kControl)},
       {"tools"}},
  };
  for (const auto& c : cases) {
    GestureRun run(c.samples);
    run.probe.under = c.under;
    // Changes a copy of the rig's settings so that the fields not under test keep their values.
    // They have to be exchanged before polling, since a press reads them once and `hold` does not
    // look again.
    AppSettings settings = run.rig.settings->get();
    settings.gestures = c.gestures;
    settings.excluded_apps = c.excluded;
    run.rig.settings->exchange(settings);
    run.poll_all();
    EXPECT_EQ(run.wheel_modes(), c.modes) << c.name;
    WheelSession session = run.rig.state->wheel();
    // No hiding is run here, so a wheel that was opened is still open at the end, even if the
    // button was let go.
    EXPECT_EQ(session.open, !c.modes.empty()) << c.name;
    if (session.open) {
      EXPECT_FALSE(session.clickable) << c.name;
      EXPECT_TRUE(session.files.empty()) << c.name;
    }
  }
}

TEST(GestureTest, TheWheelOpensAtTheCursorWhereTheDragPassedTheThreshold) {
  // The second sample passes the threshold without a key, so nothing opens yet. Alt at (700, 400)
  // opens the wheel there, neither at the press nor at (130, 100).
  GestureRun run({held(100, 100), held(130, 100), held(700, 400, kAlt)});
  run.poll_all();
  WheelSession session = run.rig.state->wheel();
  EXPECT_EQ(session.anchor_x, 700);
  EXPECT_EQ(session.anchor_y, 400);
  EXPECT_EQ(run.probe.window_queries, 1) << "the window is looked up once per press";
}

TEST(GestureTest, TheWindowPressedDecidesNotALaterLook) {
  const WindowUnder thunar{WindowRole::file_manager, "thunar"};
  const WindowUnder other{WindowRole::other, ""};
  // The watcher's own look and the noted window often disagree here, so the modes tell which one
  // was used. In the quick drag the noted window is the file manager, and the second sample lies
  // 24 and 16 px from the noted start, past the 8 px threshold.
  struct {
    const char* name;
    std::optional<NotedPress> noted;
    // What the watcher's own look at the pointer would find.
    WindowUnder under;
    // The noted start counts even when the first poll comes late: from 100 to 131 is 31 px and
    // opens the wheel, while from the first sample at 130 it would be 1 px. When number 1 was
    // taken by the press at (5, 5), the press at (100, 100) uses `under` and its own position.
    std::vector<PointerSample> samples;
    std::vector<std::string> modes;
  } cases[] = {
      {"a quick drag whose icon covers the pointer by the first poll",
       NotedPress{1, 100, 100, thunar},
       other,
       {held(112, 108, kShift), held(124, 116, kShift)},
       {"convert"}},
      {"the threshold counts from where the button went down",
       NotedPress{1, 100, 100, thunar},
       thunar,
       {held(130, 100, kShift), held(131, 100, kShift)},
       {"convert"}},
      {"a press in another program's window dragged onto a file manager",
       NotedPress{1, 100, 100, other},
       thunar,
       {held(300, 100, kShift), held(340, 100, kShift)},
       {}},
      {"a press taken once is not taken for the next, which is looked at",
       NotedPress{1, 5, 5, other},
       thunar,
       {held(5, 5), up(), held(100, 100), held(120, 100, kShift)},
       {"convert"}},
      {"nothing noted: the first poll's look",
       std::nullopt,
       thunar,
       {held(100, 100), held(120, 100, kShift)},
       {"convert"}},
  };
  for (const auto& c : cases) {
    GestureRun run(c.samples);
    run.probe.noted = c.noted;
    run.probe.under = c.under;
    run.poll_all();
    EXPECT_EQ(run.wheel_modes(), c.modes) << c.name;
  }
}

TEST(GestureTest, PollsFasterWhileHeldAndHidesAfterTheRelease) {
  // The two held samples ask for 16 ms each and the two released ones for 50 ms. Only the first
  // release finds a wheel shown, so the second one adds no hiding.
  GestureRun run({held(100, 100), held(120, 100, kShift), up(), up()});
  std::vector<milliseconds> periods = run.poll_all();
  EXPECT_EQ(periods, (std::vector<milliseconds>{milliseconds(16), milliseconds(16),
                                                milliseconds(50), milliseconds(50)}));
  ASSERT_EQ(run.hides.size(), 1u) << "one hiding per gesture that showed the wheel";
  EXPECT_TRUE(run.rig.state->wheel().open);
  run.hides[0]();
  // Polling was done directly and not through `gesture_loop`, so the hiding's wait is the only one
  // this clock has recorded.
  EXPECT_EQ(run.clock.slept, std::vector<milliseconds>{milliseconds(220)});
  EXPECT_FALSE(run.rig.state->wheel().open);
}

TEST(GestureTest, AWheelMadeClickableBeforeTheDelayEndsStays) {
  GestureRun run({held(100, 100), held(120, 100, kShift), up()});
  run.poll_all();
  ASSERT_EQ(run.hides.size(), 1u);
  // Stands for a selection that arrives while the hiding is pending. The last argument makes the
  // wheel clickable, and the hiding reads that flag only after its wait.
  show_wheel(run.rig.services(), {"/a/x.jpg"}, "convert", {1, 1}, true);
  run.hides[0]();
  EXPECT_TRUE(run.rig.state->wheel().open);
}

TEST(GestureTest, NoHidingWhenTheDragOpenedNothing) {
  // 20 px passes the threshold, but without a modifier `shown_` stays false, so the release has
  // nothing to hide.
  GestureRun run({held(100, 100), held(120, 100), up()});
  run.poll_all();
  EXPECT_TRUE(run.hides.empty());
}

TEST(GestureTest, APickStopsTheGestureAndEachPressClearsIt) {
  GestureRun run({held(100, 100), held(120, 100, kShift)});
  run.poll_all();
  run.rig.state->with_wheel([](WheelSession& s) { s.picked = true; });
  run.probe.samples = {held(130, 100, kAlt)};
  // The new watcher starts with the button taken as up, so its first held sample goes to `press`
  // although the earlier run ended with the button down.
  GestureWatcher watcher(run.rig.services(), run.probe, run.clock, [](std::function<void()>) {});
  // A fresh watcher sees this as a press, which clears the pick.
  watcher.poll();
  EXPECT_FALSE(run.rig.state->wheel().picked);
  run.rig.state->with_wheel([](WheelSession& s) { s.picked = true; });
  // 70 px from the new start at 130 with Alt held would give "actions", so an unchanged "convert"
  // shows that the pick stopped `hold` before the threshold and the keys were looked at.
  run.probe.samples = {held(200, 100, kAlt)};
  watcher.poll();
  EXPECT_EQ(run.rig.state->wheel().mode, "convert") << "a picked wheel follows no keys";
}

// The gesture thread as the program runs it, over a rig on the heap that goes as the program's
// services do once it has stopped its threads. Its probe answers the script, then its last sample
// for ever, and counts the samples it answered.
class EndlessProbe final : public PointerProbe {
 public:
  explicit EndlessProbe(std::vector<PointerSample> script) : script_(std::move(script)) {}
  PointerSample sample() override {
    const size_t taken = answered_.load();
    // Once the script is used up the index stays on its last entry. The script must not be empty,
    // or the subtraction would wrap and the read would go out of range.
    PointerSample s = script_[std::min(taken, script_.size() - 1)];
    // A separate load and store are enough because only the polling thread writes the count; the
    // test's thread just waits on it.
    answered_.store(taken + 1);
    answered_.notify_all();
    return s;
  }
  WindowUnder window_at(int32_t, int32_t) override { return {WindowRole::file_manager, "thunar"}; }
  int drag_distance() override { return 4; }
  std::optional<NotedPress> held_press() override { return std::nullopt; }
  // Waits until the script and one more sample have been answered.
  void wait_past_script() {
    // A sample is counted before the watcher has acted on it, so the script's last sample is
    // surely handled only when another is asked for. For a script of three samples this waits for
    // a count of four.
    for (size_t taken = answered_.load(); taken <= script_.size(); taken = answered_.load())
      answered_.wait(taken);
  }

 private:
  std::vector<PointerSample> script_;
  std::atomic<size_t> answered_ = 0;
};

// Polls in the rig's thread group; the hiding's wait ends only when the group stops, so a hiding
// is pending for as long as the test wants.
class PendingHideClock final : public GestureClock {
 public:
  explicit PendingHideClock(ThreadGroup& threads) : threads_(threads) {}
  bool sleep_for(milliseconds period) override {
    // The hiding is told from polling by its period: polls wait 16 or 50 ms, the hiding 220 ms. A
    // day is far longer than the test, so only stopping the group ends this wait.
    if (period == kHideAfterGestureDelay) return threads_.sleep_for(std::chrono::hours(24));
    return threads_.sleep_for(period);
  }

 private:
  ThreadGroup& threads_;
};

TEST(GestureTest, QuittingStopsTheGestureThreadAndAPendingHide) {
  struct {
    const char* name;
    std::vector<PointerSample> script;
    bool hide_pending;
  } cases[] = {
      {"a gesture held", {held(100, 100, kShift), held(130, 100, kShift)}, false},
      {"a hide pending", {held(100, 100, kShift), held(130, 100, kShift), up(130, 100)}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Held by pointers so that the test can choose the order in which the rig, the clock and the
    // probe are destroyed.
    auto rig = std::make_unique<WheelRig>();
    auto probe = std::make_unique<EndlessProbe>(c.script);
    auto clock = std::make_unique<PendingHideClock>(rig->threads);
    // The thread gets plain pointers to the probe and the clock, so both must stay alive until the
    // group has been joined.
    ASSERT_TRUE(
        rig->threads.spawn([services = rig->services(), probe = probe.get(), clock = clock.get()] {
          gesture_loop(services, *probe, *clock);
        }));
    probe->wait_past_script();
    EXPECT_TRUE(rig->state->wheel().open);
    // The program's shutdown: its threads first, then what they use.
    rig->threads.stop_and_join();
    // The cut wait gives false, and `hide_wheel_later` then returns without touching the wheel.
    EXPECT_TRUE(rig->state->wheel().open) << "the stop cut the hiding short, it did not run it";
    rig.reset();
    clock.reset();
    probe.reset();
  }
}

TEST(GestureTest, ThresholdsAndModes) {
  // Distances under 5 count as 4, so 0 and 4 both give 8; from 5 on the distance itself is
  // doubled.
  EXPECT_EQ(gesture_threshold(0), 8);
  EXPECT_EQ(gesture_threshold(4), 8);
  EXPECT_EQ(gesture_threshold(5), 10);
  EXPECT_EQ(gesture_threshold(8), 16);
  EXPECT_EQ(gesture_mode(false, false, false), std::nullopt);
  EXPECT_EQ(gesture_mode(true, true, true), "actions");
}

}  // namespace
}  // namespace tovik
