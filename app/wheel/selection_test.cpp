#include "app/wheel/selection.hpp"

#include <chrono>
#include <fstream>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "app/events/events.hpp"
#include "app/wheel/wheel_rig.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using Paths = std::vector<std::filesystem::path>;
using testing::WheelRig;

TEST(SelectionTest, OutputLinesArePathsTrimmed) {
  struct {
    const char* name;
    std::string output;
    Paths lines;
  } cases[] = {
      {"nothing", "", {}},
      {"carriage returns and a last line without a line feed",
       "C:/a.jpg\r\nC:/b c.png",
       {"C:/a.jpg", "C:/b c.png"}},
      {"blank lines and spaces around", "\n  /a.jpg \t\n\r\n\n/b.jpg\n", {"/a.jpg", "/b.jpg"}},
      {"invalid bytes are replaced", "/a\xff.jpg\n", {"/a\xef\xbf\xbd.jpg"}},
      {"a non-breaking space is white space too", "\xc2\xa0/a.jpg\xc2\xa0", {"/a.jpg"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(selection_lines(c.output), c.lines) << c.name;
}

class ScriptedSource final : public SelectionSource {
 public:
  explicit ScriptedSource(std::optional<std::string> output) : output_(std::move(output)) {}
  std::optional<std::string> selection_output() override { return output_; }

 private:
  std::optional<std::string> output_;
};

TEST(SelectionTest, SelectedFilesOpenAClickableConvertWheelElseTheMainWindowShows) {
  tovik::testing::ScratchFolder folder;
  auto a = folder.path() / "a.jpg";
  auto b = folder.path() / "b.png";
  std::ofstream(a) << "x";
  std::ofstream(b) << "x";
  std::filesystem::create_directory(folder.path() / "sub");
  std::string two_files_and_a_folder =
      a.native() + "\r\n" + (folder.path() / "sub").native() + "\r\n" + b.native() + "\r\n";

  struct {
    const char* name;
    std::optional<std::string> output;
    Paths wheel_files;
  } cases[] = {
      {"two files and a folder", two_files_and_a_folder, {a, b}},
      {"only folders", (folder.path() / "sub").native(), {}},
      {"vanished files", (folder.path() / "gone.jpg").native(), {}},
      {"no file manager in front", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    WheelRig rig;
    ScriptedSource source(c.output);
    selection_wheel_worker(rig.services(), source, {640, 480});
    rig.run_posted();
    WheelSession session = rig.state->wheel();
    if (c.wheel_files.empty()) {
      EXPECT_FALSE(session.open) << c.name;
      EXPECT_EQ(rig.main_window().calls, (std::vector<std::string>{"unminimize", "show", "focus"}))
          << c.name;
    } else {
      EXPECT_TRUE(session.open && session.clickable) << c.name;
      EXPECT_EQ(session.mode, "convert") << c.name;
      EXPECT_EQ(session.files, c.wheel_files) << c.name;
      EXPECT_EQ(session.anchor_x, 640) << c.name;
      EXPECT_EQ(session.anchor_y, 480) << c.name;
      EXPECT_TRUE(rig.main_window().calls.empty()) << c.name;
    }
  }
}

TEST(SelectionTest, AHandedOverSelectionOpensTheWheelAtTheCursorElseTheMainWindowShows) {
  tovik::testing::ScratchFolder folder;
  auto a = folder.path() / "a.jpg";
  std::ofstream(a) << "x";
  for (const Paths& files : {Paths{a}, Paths{}}) {
    WheelRig rig;
    rig.desktop.cursor = PhysicalPoint{10, 20};
    open_given_selection(rig.services(), files);
    rig.run_posted();
    WheelSession session = rig.state->wheel();
    EXPECT_EQ(session.open, !files.empty());
    if (files.empty()) {
      EXPECT_EQ(rig.main_window().calls, (std::vector<std::string>{"unminimize", "show", "focus"}));
      continue;
    }
    EXPECT_TRUE(session.clickable);
    EXPECT_EQ(session.mode, "convert");
    EXPECT_EQ(session.files, files);
    EXPECT_EQ(session.anchor_x, 10);
    EXPECT_EQ(session.anchor_y, 20);
  }
}

// The source blocks until the test lets it go, so the request is seen to return first.
class HeldSource final : public SelectionSource {
 public:
  std::optional<std::string> selection_output() override {
    release.wait();
    done.count_down();
    return std::nullopt;
  }
  std::latch release{1};
  std::latch done{1};
};

TEST(SelectionTest, TheRequestReturnsAtOnceAndTheWorkerShowsTheMainWindow) {
  WheelRig rig;
  rig.desktop.cursor = PhysicalPoint{10, 20};
  HeldSource source;
  open_selection_wheel(rig.services(), source);
  EXPECT_EQ(rig.run_posted(), 0u);
  source.release.count_down();
  source.done.wait();
  // The worker posts once after the source answered; the posted work is polled for until it
  // appears, the ceiling only for a worker that never posts.
  size_t ran = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (ran == 0 && std::chrono::steady_clock::now() < deadline) {
    ran = rig.run_posted();
    if (ran == 0) std::this_thread::yield();
  }
  EXPECT_EQ(ran, 1u);
  EXPECT_EQ(rig.main_window().calls, (std::vector<std::string>{"unminimize", "show", "focus"}));
}

}  // namespace
}  // namespace tovik
