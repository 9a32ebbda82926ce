/*
 * Checks `apply_settings` against a real State, job registry and settings file, with a fake host
 * recording shortcut calls and events. The fixture's `start` builds the state, `changed` derives
 * the next settings from those in force, and each test then compares memory, file, semaphore and
 * host. Together they pin down the order save, parallelism, shortcut, announcement by showing how
 * far a failure lets a change get.
 */
#include "app/state/apply_settings.hpp"

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/host/testing/fake_host.hpp"
#include "app/jobs/testing/fake_work.hpp"
#include "app/settings/settings_file.hpp"
#include "app/sync/testing/manual_runner.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::FakeHost;
using testing::SentEvent;

class ApplySettingsTest : public ::testing::Test {
 protected:
  // The fixture does not create `conf`, so the first save has to make the folder as well.
  void SetUp() override { start(folder_ / "conf" / "settings.json"); }

  void start(fs::path settings_path) {
    AppSettings initial = default_settings_for(2);
    auto settings = std::make_shared<CurrentSettings>(initial);
    // Sized from the same settings the state holds. `apply_settings` compares only old and new
    // settings, so a registry that started out different would not be corrected.
    auto jobs = create_jobs({host_, settings, &runner_, std::make_shared<testing::FakeWork>()},
                            initial.parallel);
    state_ = std::make_unique<State>(std::move(settings_path), jobs, settings);
  }
  std::string file() const {
    // Binary, so that the bytes are compared as written. A missing file reads as an empty text.
    std::ifstream in(state_->settings_path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // Works on a copy, so nothing changes until the result is applied. The plain function pointer
  // accepts only lambdas without captures.
  AppSettings changed(void (*change)(AppSettings&)) const {
    AppSettings s = state_->settings().get();
    change(s);
    return s;
  }
  std::vector<std::string> settings_events() const { return host_->payloads("settings"); }

  testing::ScratchFolder scratch_;
  fs::path folder_ = scratch_.path();
  // Declared before `state_`, and so destroyed after it, because the registry inside the state is
  // given this runner's address.
  testing::ManualRunner runner_;
  std::shared_ptr<FakeHost> host_ = std::make_shared<FakeHost>();
  std::unique_ptr<State> state_;
};

TEST_F(ApplySettingsTest, StoresSavesAndAnnounces) {
  AppSettings next = changed([](AppSettings& s) { s.output.quality = 70; });
  auto applied = apply_settings(*state_, *host_, next);
  ASSERT_TRUE(applied);
  EXPECT_EQ(*applied, next);
  EXPECT_EQ(state_->settings().get(), next);
  // The file and the event are checked against different functions, as each has its own text form
  // of the settings.
  EXPECT_EQ(file(), *settings_file_text(next));
  EXPECT_EQ(host_->events(), (std::vector<SentEvent>{{"", "settings", *serialize_settings(next)}}));
}

TEST_F(ApplySettingsTest, UnchangedShortcutAndParallelTouchNeitherButStillAnnounce) {
  // Holding the old semaphore keeps it alive, so a replacement could not reuse its address and
  // pass for the same one.
  auto semaphore = state_->jobs()->current_semaphore();
  ASSERT_TRUE(apply_settings(*state_, *host_, state_->settings().get()));
  EXPECT_TRUE(host_->shortcut_calls().empty());
  EXPECT_EQ(state_->jobs()->current_semaphore(), semaphore);
  EXPECT_EQ(settings_events().size(), 1u);
}

TEST_F(ApplySettingsTest, AChangedParallelInstallsANewLimit) {
  auto semaphore = state_->jobs()->current_semaphore();
  ASSERT_TRUE(apply_settings(*state_, *host_, changed([](AppSettings& s) { s.parallel = 6; })));
  EXPECT_NE(state_->jobs()->current_semaphore(), semaphore);
  // No job has been started, so all 6 permits of the new semaphore are free.
  EXPECT_EQ(state_->jobs()->current_semaphore()->available(), 6u);
}

TEST_F(ApplySettingsTest, ShortcutChanges) {
  struct {
    const char* old_text;
    const char* new_text;
    std::vector<std::string> calls;
  } cases[] = {
      {"Ctrl+Alt+Space", "Ctrl+Shift+K", {"unregister Ctrl+Alt+Space", "register Ctrl+Shift+K"}},
      {"Ctrl+Alt+Space", "", {"unregister Ctrl+Alt+Space"}},
      {"Ctrl+Alt+Space", "  \t", {"unregister Ctrl+Alt+Space"}},
      // A blank old text names no shortcut, so there is none to take away.
      {"", "Alt+W", {"register Alt+W"}},
      // Registered as written, not trimmed.
      {"Alt+W", " Alt+Q ", {"unregister Alt+W", "register  Alt+Q "}},
  };
  for (const auto& c : cases) {
    // Replaced before `start`, which hands the host to the new registry. A new host also begins
    // with no recorded calls or events.
    host_ = std::make_shared<FakeHost>();
    start(folder_ / "settings.json");
    AppSettings old_settings = state_->settings().get();
    old_settings.shortcut = c.old_text;
    // Puts the old text in force directly, bypassing `apply_settings`, so the recorded calls come
    // from the change under test alone.
    state_->settings().exchange(old_settings);
    AppSettings next = old_settings;
    next.shortcut = c.new_text;
    ASSERT_TRUE(apply_settings(*state_, *host_, next)) << c.new_text;
    EXPECT_EQ(host_->shortcut_calls(), c.calls) << c.new_text;
    EXPECT_EQ(settings_events().size(), 1u) << c.new_text;
  }
}

TEST_F(ApplySettingsTest, ARefusedShortcutIsSavedAndAppliedButNotAnnounced) {
  host_->refuse_shortcut("Ctrl+F4", "the key is taken by another program");
  AppSettings next = changed([](AppSettings& s) {
    s.shortcut = "Ctrl+F4";
    // Parallelism is applied before the shortcut is tried, so it must take effect although the
    // call fails.
    s.parallel = 3;
  });
  auto applied = apply_settings(*state_, *host_, next);
  ASSERT_FALSE(applied);
  EXPECT_EQ(error_text(applied.error()),
            "That shortcut can't be used: the key is taken by another program");
  EXPECT_EQ(state_->settings().get(), next);
  EXPECT_EQ(file(), *settings_file_text(next));
  EXPECT_EQ(state_->jobs()->current_semaphore()->available(), 3u);
  EXPECT_EQ(host_->shortcut_calls(),
            (std::vector<std::string>{"unregister Ctrl+Alt+Space", "register Ctrl+F4"}));
  // The old shortcut went before the new one was refused, which leaves none registered.
  EXPECT_TRUE(host_->shortcuts().empty());
  EXPECT_TRUE(settings_events().empty());
}

TEST_F(ApplySettingsTest, AFailedSaveKeepsTheSettingsInMemoryAndAppliesNothingElse) {
  // A regular file where the settings folder should be: saving cannot create a folder there and
  // fails.
  std::ofstream(folder_ / "blocker") << "x";
  start(folder_ / "blocker" / "settings.json");
  auto semaphore = state_->jobs()->current_semaphore();
  // Both values differ from those in force, so going on past the failed save would show up in the
  // semaphore or the shortcut calls.
  AppSettings next = changed([](AppSettings& s) {
    s.parallel = 4;
    s.shortcut = "Alt+Z";
  });
  auto applied = apply_settings(*state_, *host_, next);
  ASSERT_FALSE(applied);
  EXPECT_EQ(error_text(applied.error()), "Couldn't create the folder blocker: Not a directory.");
  EXPECT_EQ(state_->settings().get(), next);
  EXPECT_EQ(state_->jobs()->current_semaphore(), semaphore);
  EXPECT_TRUE(host_->shortcut_calls().empty());
  EXPECT_TRUE(settings_events().empty());
}

TEST_F(ApplySettingsTest, ChangesAtOnceLeaveTheFileEqualToTheSettingsInForce) {
  auto apply_many = [&](uint8_t base) {
    for (uint8_t i = 0; i < 20; ++i) {
      AppSettings s = default_settings_for(2);
      s.output.quality = static_cast<uint8_t>(base + i);
      // Base 10 gives 2 entries and base 100 gives 11, so the two threads write texts of different
      // lengths and a mixture of both would not match.
      s.excluded_apps.assign(base / 10 + 1, "program");
      (void)apply_settings(*state_, *host_, s);
    }
  };
  std::jthread a(apply_many, uint8_t{10});
  std::jthread b(apply_many, uint8_t{100});
  // Joined here because the threads' destructors would wait only after the checks below. Either
  // thread may come last; the file and the memory just have to agree.
  a.join();
  b.join();
  EXPECT_EQ(file(), *settings_file_text(state_->settings().get()));
  EXPECT_EQ(load_settings(state_->settings_path()), state_->settings().get());
}

}  // namespace
}  // namespace tovik
