/*
 * Runs start-up and its neighbouring entry points against fakes and compares the exact steps,
 * calls and events they leave behind. `setup` drives FakeFramework, whose `steps` list is the
 * record the tests read, while its public fields choose what it answers and where it fails. The
 * StartupTest fixture gives it a scratch folder for settings.json and the launch files, so a test
 * writes its files before it calls `setup`. The later tests call launch-file delivery, second
 * starts, exit and closing directly, with job states set by hand.
 */
#include "app/startup/startup.hpp"

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/host/testing/fake_host.hpp"
#include "app/jobs/testing/fake_work.hpp"
#include "app/sync/testing/manual_runner.hpp"
#include "app/windows/testing/fake_desktop.hpp"
#include "core/pdfium/pdfium.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Records every step of start-up as one line, in order, and fails the steps it is told to.
class FakeFramework final : public StartupFramework {
 public:
  // Neither this nor `working_folder` adds a line to `steps`; shortcut registrations are read from
  // `host_.shortcut_calls()` instead.
  Host& host() override { return host_; }
  Result<fs::path> config_folder() override {
    // The line is added before the step can fail, here and in `create_window` and
    // `start_gesture_thread`, so after a failure `steps.back()` names the step that failed.
    steps.push_back("config folder");
    if (!config) return fail(CoreError::message("no home folder"));
    return *config;
  }
  std::optional<fs::path> resource_folder() override {
    steps.push_back("resource folder");
    return resources;
  }
  void record_pdfium_folder(const fs::path& pdfium) override {
    steps.push_back("pdfium folder " + pdfium.string());
  }
  std::shared_ptr<Jobs> create_jobs(std::shared_ptr<CurrentSettings> settings,
                                    uint64_t parallel) override {
    steps.push_back(fmt::format("jobs {}", parallel));
    // Qualified because this member hides the free function of the same name; unqualified, the
    // call would look for the two-argument member. The registry built here is the real one, on
    // fake surroundings.
    return tovik::create_jobs({fake_host_, settings, &runner_, work_}, parallel);
  }
  void manage_state(std::shared_ptr<State> state) override {
    steps.push_back("state");
    managed = state;
  }
  Result<void> create_window(const WindowProperties& window) override {
    steps.push_back(fmt::format("window {} {}", window.label, window.visible ? "shown" : "hidden"));
    if (refused_window == window.label) return fail(CoreError::message("no display"));
    return {};
  }
  Result<void> build_tray(bool gestures_checked) override {
    steps.push_back(fmt::format("tray {}", gestures_checked ? "checked" : "unchecked"));
    return {};
  }
  void warn(std::string_view target, std::string_view message) override {
    steps.push_back(fmt::format("warn {}: {}", target, message));
  }
  Result<void> start_gesture_thread() override {
    steps.push_back("gesture thread");
    if (!gesture_thread) return fail(CoreError::message("out of threads"));
    return {};
  }
  std::vector<std::string> command_line() override {
    steps.push_back("command line");
    return arguments;
  }
  fs::path working_folder() override { return folder; }
  Result<void> start_launch_files(std::vector<fs::path> files) override {
    std::string line = "launch files";
    // Only the file names go into the line, so an expectation need not contain the scratch
    // folder's path.
    for (const auto& f : files)
      line += " " + f.filename().string();
    steps.push_back(line);
    return {};
  }
  void open_selection(std::vector<fs::path> files) override {
    std::string line = "selection";
    for (const auto& f : files)
      line += " " + f.filename().string();
    steps.push_back(line);
  }

  std::vector<std::string> steps;
  // While this is empty, `config_folder` fails; the fixture fills it in for its own framework.
  std::optional<fs::path> config;
  std::optional<fs::path> resources;
  std::string refused_window;
  bool gesture_thread = true;
  // The first entry is the program's own name, so this default asks for no files.
  std::vector<std::string> arguments{"tovik"};
  fs::path folder;
  std::shared_ptr<State> managed;
  testing::FakeHost host_;

 private:
  // The registry gets this host and not `host_`, so whatever it sends stays out of the host the
  // tests inspect.
  std::shared_ptr<testing::FakeHost> fake_host_ = std::make_shared<testing::FakeHost>();
  testing::ManualRunner runner_;
  std::shared_ptr<testing::FakeWork> work_ = std::make_shared<testing::FakeWork>();
};

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framework_.config = root_ / "config";
    framework_.folder = root_;
  }

  void write(const std::string& name, const std::string& text) {
    // For a plain name such as "a.png" the parent is the scratch folder itself, which already
    // exists; that is not an error here.
    fs::create_directories((root_ / name).parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // `setup` reads it.
    std::ofstream(root_ / name) << text;
  }

  // Must stay above `root_`, whose initializer reads it: members are built in the order they are
  // declared.
  testing::ScratchFolder scratch_;
  fs::path root_ = scratch_.path();
  FakeFramework framework_;
};

TEST_F(StartupTest, RunsEveryStepInOrder) {
  framework_.resources = "/opt/tovik";
  write("config/settings.json", R"({"parallel": 3})");
  write("a.png", "x");
  write("b.mp3", "x");
  fs::create_directory(root_ / "folder");
  // One argument of each kind: a relative file, a folder, a name with no file behind it and an
  // absolute path. Only a.png and b.mp3 reach the "launch files" line; the other two are dropped
  // without failing start-up.
  framework_.arguments = {"tovik", "a.png", "folder", "missing.png", (root_ / "b.mp3").string()};

  auto state = setup(framework_);
  ASSERT_TRUE(state) << state.error().text();
  EXPECT_EQ(
      framework_.steps,
      (std::vector<std::string>{
          "config folder", "resource folder", "pdfium folder /opt/tovik/resources/pdfium", "jobs 3",
          "state", "window main shown", "window wheel hidden", "window island hidden",
          "tray checked", "gesture thread", "command line", "launch files a.png b.mp3"}));
  // Compares pointers: the caller and the framework must share one State, not two equal ones.
  EXPECT_EQ(*state, framework_.managed);
  EXPECT_EQ((*state)->settings_path(), root_ / "config" / "settings.json");
  EXPECT_EQ((*state)->settings().get().parallel, 3u);
  EXPECT_EQ((*state)->wheel(), WheelSession{});
  // settings.json above names only `parallel`, so this is the default shortcut filling in for the
  // absent key.
  EXPECT_EQ(framework_.host_.shortcut_calls(), std::vector<std::string>{"register Ctrl+Alt+Space"});
}

TEST_F(StartupTest, AFileManagersSelectionOpensTheWheelLastAndSendsNoFiles) {
  write("a.png", "x");
  framework_.arguments = {"tovik", "--select", "a.png", "missing.png"};
  ASSERT_TRUE(setup(framework_));
  // An assertion that stops the test, because with fewer than two steps the unsigned `size() - 2`
  // below would wrap round.
  ASSERT_GE(framework_.steps.size(), 2u);
  EXPECT_EQ(framework_.steps[framework_.steps.size() - 2], "command line");
  EXPECT_EQ(framework_.steps.back(), "selection a.png");
}

TEST_F(StartupTest, TheCommandLineAsksForFilesOrASelection) {
  write("a.png", "x");
  write("-b.png", "x");
  // Files with these odd names must exist, since names without a file are dropped and the cases
  // could then not tell an option from a file.
  write("--select", "x");
  struct {
    const char* name;
    std::vector<std::string> arguments;
    bool selection;
    std::vector<std::string> files;
  } cases[] = {
      {"no arguments", {"tovik"}, false, {}},
      {"files", {"tovik", "a.png", "missing.png"}, false, {"a.png"}},
      {"a selection", {"tovik", "--select", "a.png", "missing.png"}, true, {"a.png"}},
      {"an empty selection", {"tovik", "--select"}, true, {}},
      // After the option every argument is a file, however it is spelt.
      {"a selection of option-like names",
       {"tovik", "--select", "-b.png", "--select"},
       true,
       {"-b.png", "--select"}},
      // Only in first place is it the option; elsewhere it is a name like any other.
      {"the option after a file", {"tovik", "a.png", "--select"}, false, {"a.png", "--select"}},
  };
  for (const auto& c : cases) {
    auto request = launch_request(c.arguments, root_);
    std::vector<std::string> names;
    for (const auto& f : request.files) {
      // Relative arguments come back joined to the folder passed to `launch_request`, not to the
      // test process's own working folder.
      EXPECT_EQ(f.parent_path(), root_) << c.name;
      names.push_back(f.filename().string());
    }
    EXPECT_EQ(request.selection, c.selection) << c.name;
    EXPECT_EQ(names, c.files) << c.name;
  }
}

TEST_F(StartupTest, SettingsShapeTheWindowsTrayAndShortcut) {
  write("config/settings.json",
        R"({"openAtLaunch": false, "gestures": false, "shortcut": "  ", "parallel": 2})");
  auto state = setup(framework_);
  ASSERT_TRUE(state);
  // Without a resource folder no pdfium folder is recorded, and without files there is no "launch
  // files" step. With gestures off the tray item is unchecked, yet the gesture thread still
  // starts.
  EXPECT_EQ(
      framework_.steps,
      (std::vector<std::string>{"config folder", "resource folder", "jobs 2", "state",
                                "window main hidden", "window wheel hidden", "window island hidden",
                                "tray unchecked", "gesture thread", "command line"}));
  // The shortcut in the settings is two spaces; a blank text means no shortcut, so registration is
  // not even tried.
  EXPECT_TRUE(framework_.host_.shortcut_calls().empty());
}

TEST_F(StartupTest, ARefusedShortcutIsAWarningAndStartUpGoesOn) {
  // Has to match the default shortcut exactly, because this test writes no settings.json.
  framework_.host_.refuse_shortcut("Ctrl+Alt+Space", "already taken");
  ASSERT_TRUE(setup(framework_));
  EXPECT_NE(std::find(framework_.steps.begin(), framework_.steps.end(),
                      "warn tovik_lib: shortcut Ctrl+Alt+Space: already taken"),
            framework_.steps.end());
  // With no files on the command line, reading it is the final step, which shows that start-up ran
  // to its end after the warning.
  EXPECT_EQ(framework_.steps.back(), "command line");
}

TEST_F(StartupTest, AFailingStepEndsStartUpThere) {
  struct {
    const char* name;
    bool config;
    std::string refused_window;
    bool gesture_thread;
    std::string error;
    // The step that fails, and so the last one recorded. When "wheel" is refused the main window
    // has already been made, and the island window is never asked for.
    std::string last_step;
  } cases[] = {
      {"no configuration folder", false, "", true, "no home folder", "config folder"},
      {"a window cannot be made", true, "wheel", true, "no display", "window wheel hidden"},
      {"no gesture thread", true, "", false, "gesture thread: out of threads", "gesture thread"},
  };
  for (const auto& c : cases) {
    // A new framework for each case, since `steps` only grows and the fixture's framework already
    // has a configuration folder.
    FakeFramework framework;
    if (c.config) framework.config = root_ / "config";
    framework.refused_window = c.refused_window;
    framework.gesture_thread = c.gesture_thread;
    auto state = setup(framework);
    ASSERT_FALSE(state) << c.name;
    // The gesture thread's error gains the prefix "gesture thread: ", while the other two pass
    // through unchanged.
    EXPECT_EQ(state.error().text(), c.error) << c.name;
    EXPECT_EQ(framework.steps.back(), c.last_step) << c.name;
  }
}

TEST(PdfiumFolderTest, OnlyTheFirstRecordCounts) {
  // The record outlives a single call, so the order matters: the second path must be ignored. The
  // start-up tests leave it alone, as FakeFramework only notes the path it is given.
  set_pdfium_folder("/opt/tovik/resources/pdfium");
  set_pdfium_folder("/elsewhere");
  EXPECT_EQ(pdfium_folder(), fs::path("/opt/tovik/resources/pdfium"));
}

TEST(LaunchFilesTest, GoToTheMainPageWithoutShowingIt) {
  testing::FakeHost host;
  host.add_window("main");
  deliver_launch_files(host, {"/a.png", "/b.mp3"}, std::chrono::milliseconds(0));
  // The whole event list is compared, so both files must travel in one event, as a JSON array in
  // the order given.
  EXPECT_EQ(host.events(),
            (std::vector<testing::SentEvent>{{"main", "add-files", R"(["/a.png","/b.mp3"])"}}));
}

TEST_F(StartupTest, ASecondStartShowsTheMainWindowAndHandsOverItsFiles) {
  write("second/c.png", "x");
  const std::vector<std::string> shown{"unminimize", "show", "focus"};
  // Pasted into the expected JSON as it is, so the path must hold no character that JSON would
  // escape.
  const std::string c_png = (root_ / "second" / "c.png").string();
  struct {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> main_calls;
    std::vector<testing::SentEvent> expected;
    // One entry for each call of the callback: `{{}}` is a single call with no files, while `{}`
    // means it was not called.
    std::vector<std::vector<std::string>> selections;
  } cases[] = {
      {"with a relative file",
       {"/usr/bin/tovik", "c.png"},
       shown,
       {{"main", "add-files", fmt::format(R"(["{}"])", c_png)}},
       {}},
      {"without files", {"/usr/bin/tovik"}, shown, {}, {}},
      {"with only a folder", {"/usr/bin/tovik", "."}, shown, {}, {}},
      // A file manager's selection is the wheel's, which shows the main window itself when
      // nothing in it is usable.
      {"with a selection", {"/usr/bin/tovik", "--select", "c.png", "."}, {}, {}, {{c_png}}},
      {"with a selection of nothing usable", {"/usr/bin/tovik", "--select", "."}, {}, {}, {{}}},
  };
  for (const auto& c : cases) {
    testing::FakeHost host;
    host.add_window("main");
    testing::FakeWindowSet windows;
    testing::FakeWindow& main = windows.add("main");
    std::vector<std::vector<std::string>> selections;
    // The second start's own folder is passed, not `root_`, so "c.png" is found only if relative
    // names are resolved there. The callback must run before this returns, because `selections` is
    // checked straight afterwards.
    on_second_instance(windows, host, c.arguments, root_ / "second",
                       [&](std::vector<fs::path> files) {
                         std::vector<std::string> paths;
                         for (const auto& f : files)
                           paths.push_back(f.string());
                         selections.push_back(paths);
                       });
    EXPECT_EQ(main.calls, c.main_calls) << c.name;
    EXPECT_EQ(host.events(), c.expected) << c.name;
    EXPECT_EQ(selections, c.selections) << c.name;
  }
}

// A registry whose items stay as a test sets them: nothing runs on the manual runner.
std::shared_ptr<Jobs> idle_jobs(testing::ManualRunner& runner) {
  // The registry is given the runner's address, so callers declare the runner first and it is
  // destroyed last.
  auto settings = std::make_shared<CurrentSettings>(default_settings());
  return create_jobs({std::make_shared<testing::FakeHost>(), settings, &runner,
                      std::make_shared<testing::FakeWork>()},
                     2);
}

TEST(ExitTest, IsRefusedWhileAnyItemIsOpen) {
  testing::ManualRunner runner;
  auto jobs = idle_jobs(runner);
  EXPECT_TRUE(exit_allowed(*jobs, std::nullopt));

  // Three items in two jobs end in different ways. Done and failed items let go of the exit, but
  // the one still running is enough to refuse it until it is cancelled.
  auto first = jobs->start_job("To PNG", "convert",
                               {queued_item("a.jpg", "/a.jpg"), queued_item("b.jpg", "/b.jpg")});
  auto second = jobs->start_job("Zip", "zip", {queued_item("c", "/c")});
  jobs->update_item(
      second.id, 0, [](JobItem& i) { i.status = JobStatus::done; }, true);
  jobs->update_item(
      first.id, 0, [](JobItem& i) { i.status = JobStatus::failed; }, true);
  jobs->update_item(
      first.id, 1, [](JobItem& i) { i.status = JobStatus::running; }, true);
  EXPECT_FALSE(exit_allowed(*jobs, std::nullopt));
  // The tray's quit carries a code and is never refused.
  EXPECT_TRUE(exit_allowed(*jobs, 0));

  jobs->update_item(
      first.id, 1, [](JobItem& i) { i.status = JobStatus::cancelled; }, true);
  EXPECT_TRUE(exit_allowed(*jobs, std::nullopt));

  // A job pushed out of the list while it runs still holds the exit back.
  auto evicted = jobs->start_job("To PNG", "convert", {queued_item("d.jpg", "/d.jpg")});
  jobs->update_item(
      evicted.id, 0, [](JobItem& i) { i.status = JobStatus::running; }, true);
  // These jobs have no items and so nothing open; the refusal below can only come from the evicted
  // job.
  for (size_t i = 0; i < Jobs::kHistoryLimit; ++i)
    jobs->start_job("Zip", "zip", {});
  EXPECT_FALSE(exit_allowed(*jobs, std::nullopt));
  // Updating by id still reaches the job after it has left the list, and finishing its only item
  // frees the exit.
  jobs->update_item(
      evicted.id, 0, [](JobItem& i) { i.status = JobStatus::done; }, true);
  EXPECT_TRUE(exit_allowed(*jobs, std::nullopt));
}

TEST(CloseTest, TheMainWindowHidesOnlyWhileTheTrayIconIsShown) {
  testing::ManualRunner runner;
  auto idle = idle_jobs(runner);
  auto busy = idle_jobs(runner);
  // The manual runner is never told to run, so this item stays queued and `busy` keeps one open
  // item throughout.
  busy->start_job("To PNG", "convert", {queued_item("a.jpg", "/a.jpg")});
  struct {
    const char* label;
    bool tray_icon_shown;
    const Jobs& jobs;
    CloseEffect effect;
  } cases[] = {
      {"main", true, *idle, CloseEffect::hide},
      {"main", true, *busy, CloseEffect::hide},
      {"main", false, *idle, CloseEffect::exit},
      // A queued item refuses the exit, as it refuses every exit without a code.
      {"main", false, *busy, CloseEffect::stay},
      {"wheel", false, *idle, CloseEffect::hide},
      {"island", false, *busy, CloseEffect::hide},
  };
  // Only "main" depends on the tray icon and the jobs: without the icon it exits when idle and
  // stays when busy. The wheel and the island hide even then.
  for (const auto& c : cases) {
    EXPECT_EQ(close_effect(c.label, c.tray_icon_shown, c.jobs), c.effect)
        << c.label << " " << c.tray_icon_shown << " " << c.jobs.has_open_items();
  }
}

}  // namespace
}  // namespace tovik
