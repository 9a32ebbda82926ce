/*
 * Checks the menu table row by row and then drives on_tray_menu against fakes for the host, the
 * windows, the check item and the job runner. The fixture builds a real State over a scratch
 * folder, and `choose` sends one id through a fresh context whose callbacks only record. Tests
 * then compare what was recorded with the stored settings and the file on disk. `start` may be
 * called again to swap in another State before a choice is made.
 */
#include "app/tray/tray_menu.hpp"

#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "app/host/testing/fake_host.hpp"
#include "app/jobs/testing/fake_work.hpp"
#include "app/settings/settings_file.hpp"
#include "app/sync/testing/manual_runner.hpp"
#include "app/windows/testing/fake_desktop.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::FakeHost;
using testing::SentEvent;

TEST(TrayMenuTest, EntriesInOrder) {
  struct Row {
    std::string_view id, label;
    TrayEntryKind kind;
    std::string_view accelerator;
  };
  const Row expected[] = {
      {"open", "Open Tovik", TrayEntryKind::item, ""},
      {"wheel", "Convert Explorer Selection\xE2\x80\xA6", TrayEntryKind::item, ""},
      {"activity", "Show Activity", TrayEntryKind::item, ""},
      {"", "", TrayEntryKind::separator, ""},
      {"gestures", "Drag Gestures", TrayEntryKind::check_item, ""},
      {"settings", "Settings\xE2\x80\xA6", TrayEntryKind::item, "CmdOrCtrl+,"},
      {"", "", TrayEntryKind::separator, ""},
      {"quit", "Quit Tovik", TrayEntryKind::item, "CmdOrCtrl+Q"},
  };
  auto entries = tray_menu_entries();
  // Stops the test on a mismatch, because the loop below indexes `expected` by the size of
  // `entries`.
  ASSERT_EQ(entries.size(), std::size(expected));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].id, expected[i].id) << i;
    EXPECT_EQ(entries[i].label, expected[i].label) << i;
    EXPECT_EQ(entries[i].kind, expected[i].kind) << i;
    EXPECT_EQ(entries[i].accelerator, expected[i].accelerator) << i;
    // Labels use the single ellipsis character, never three dots.
    EXPECT_EQ(entries[i].label.find("..."), std::string_view::npos) << i;
  }
}

class FakeCheckItem final : public TrayCheckItem {
 public:
  // Keeps each call rather than the last value, so a test can tell a repeated mark from none.
  void set_checked(bool checked) override { marks.push_back(checked); }
  std::vector<bool> marks;
};

class TrayMenuChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start(folder_ / "settings.json", true);
    main_ = &windows_.add("main");
    host_->add_window("main");
  }

  // Replaces only the State with its jobs and settings. The host, windows and recorded calls carry
  // over, so a test that starts again still has the "main" window from SetUp.
  void start(fs::path settings_path, bool gestures) {
    AppSettings initial = default_settings_for(2);
    initial.gestures = gestures;
    auto settings = std::make_shared<CurrentSettings>(initial);
    // The jobs and the State share one CurrentSettings, so a change made through either is seen by
    // both.
    auto jobs = create_jobs({host_, settings, &runner_, std::make_shared<testing::FakeWork>()},
                            initial.parallel);
    state_ = std::make_unique<State>(std::move(settings_path), jobs, settings);
  }

  void choose(std::string_view id) {
    // Built anew for each choice, so it refers to the State that the latest `start` made.
    TrayMenuContext context{*state_,
                            *host_,
                            windows_,
                            check_,
                            [this] { ++wheels_; },
                            [this](int code) { exits_.push_back(code); }};
    on_tray_menu(context, id);
  }

  std::optional<AppSettings> saved() const {
    // Reports a missing file as none, which lets a test tell "nothing was saved" from a file
    // holding default values.
    if (!fs::exists(state_->settings_path())) return std::nullopt;
    return load_settings(state_->settings_path());
  }

  // Declared before folder_, which is initialized from its path.
  testing::ScratchFolder scratch_;
  fs::path folder_ = scratch_.path();
  // Declared before state_ and so destroyed after it: the jobs hold a plain pointer to this
  // runner.
  testing::ManualRunner runner_;
  std::shared_ptr<FakeHost> host_ = std::make_shared<FakeHost>();
  std::unique_ptr<State> state_;
  testing::FakeWindowSet windows_;
  // Points at the window that windows_ handed out in SetUp; not to be used once that list is
  // cleared.
  testing::FakeWindow* main_ = nullptr;
  FakeCheckItem check_;
  int wheels_ = 0;
  std::vector<int> exits_;
};

TEST_F(TrayMenuChoiceTest, WindowAndPageChoices) {
  const std::vector<std::string> shown = {"unminimize", "show", "focus"};
  struct {
    std::string_view id;
    std::vector<std::string> window_calls;
    // The payload is JSON text, so the page name arrives with its quotes: activity is sent as
    // "activity" in quotation marks.
    std::vector<SentEvent> events;
    int wheels;
  } cases[] = {
      {"open", shown, {}, 0},
      {"activity", shown, {{"main", "navigate", "\"activity\""}}, 0},
      {"settings", shown, {{"main", "navigate", "\"settings\""}}, 0},
      {"wheel", {}, {}, 1},
      // Ids are compared exactly.
      {"Open", {}, {}, 0},
      {"quit ", {}, {}, 0},
      {"", {}, {}, 0},
  };
  for (const auto& c : cases) {
    // Rows share the fixture, so what a row may change is cleared first. The exits and marks are
    // not cleared, because no row may add to them.
    main_->calls.clear();
    host_->clear_events();
    wheels_ = 0;
    choose(c.id);
    EXPECT_EQ(main_->calls, c.window_calls) << c.id;
    EXPECT_EQ(host_->events(), c.events) << c.id;
    EXPECT_EQ(wheels_, c.wheels) << c.id;
    EXPECT_TRUE(exits_.empty()) << c.id;
    EXPECT_TRUE(check_.marks.empty()) << c.id;
    EXPECT_FALSE(saved()) << c.id;
  }
}

TEST_F(TrayMenuChoiceTest, APageChoiceWithoutAMainWindowStillSendsThePage) {
  // Empties the window set only; the host still knows "main", so the event has somewhere to go.
  windows_.windows.clear();
  choose("activity");
  EXPECT_EQ(host_->events(), (std::vector<SentEvent>{{"main", "navigate", "\"activity\""}}));
}

TEST_F(TrayMenuChoiceTest, GesturesTurnsTheStoredSettingOverAndSavesAndAnnouncesIt) {
  start(folder_ / "settings.json", false);
  choose("gestures");
  EXPECT_EQ(check_.marks, std::vector<bool>{true});
  AppSettings on = state_->settings().get();
  EXPECT_TRUE(on.gestures);
  EXPECT_EQ(saved(), on);
  // Comparing the whole list also shows that the change was announced exactly once.
  EXPECT_EQ(host_->payloads("settings"), std::vector<std::string>{*serialize_settings(on)});

  // The mark follows the stored setting, whatever the settings page did to it meanwhile.
  AppSettings off = on;
  off.gestures = false;
  // Changes the stored value behind the menu's back. The next choice turns false into true, so the
  // marks read true, true; flipping the last mark instead would have given true, false.
  state_->settings().exchange(off);
  choose("gestures");
  EXPECT_EQ(check_.marks, (std::vector<bool>{true, true}));
  EXPECT_TRUE(state_->settings().get().gestures);
  EXPECT_TRUE(host_->shortcut_calls().empty());
}

TEST_F(TrayMenuChoiceTest, AFailedSaveAfterGesturesIsIgnored) {
  // A regular file where the settings folder should be makes the save fail. The temporary stream
  // closes at the end of this statement, so the file exists before `start`.
  std::ofstream(folder_ / "blocker") << "x";
  start(folder_ / "blocker" / "settings.json", true);
  choose("gestures");
  EXPECT_EQ(check_.marks, std::vector<bool>{false});
  // The new value stays in memory although the save failed, but no "settings" event goes out.
  EXPECT_FALSE(state_->settings().get().gestures);
  EXPECT_TRUE(host_->payloads("settings").empty());
}

TEST_F(TrayMenuChoiceTest, QuitCancelsEveryJobBeforeItExitsWithZero) {
  auto first = state_->jobs()->start_job("first", "convert", std::vector<JobItem>(1));
  auto second = state_->jobs()->start_job("second", "zip", std::vector<JobItem>(2));
  bool cancelled_first = false;
  // Built by hand rather than through `choose`, because the exit callback has to look at the jobs
  // at the moment it is called. Had the exit come before the cancelling, the flag would stay
  // false.
  TrayMenuContext context{*state_,
                          *host_,
                          windows_,
                          check_,
                          [] {},
                          [&](int code) {
                            cancelled_first =
                                first.token.stop_requested() && second.token.stop_requested();
                            exits_.push_back(code);
                          }};
  on_tray_menu(context, "quit");
  EXPECT_EQ(exits_, std::vector<int>{0});
  EXPECT_TRUE(cancelled_first);
}

}  // namespace
}  // namespace tovik
