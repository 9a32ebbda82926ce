/*
 * These tests drive the selection road over a WheelRig of fakes. A source or a ready list supplies
 * the paths, the call under test fills the wheel session or asks for the main window, and
 * `run_posted` then runs the posted window work on the test's own thread. The outcome is read from
 * two places, the session in the State and the calls recorded by the fake main window. Nothing
 * reaches a window until the posted work is run, so each test runs it before checking the windows.
 */
#include "app/wheel/selection.hpp"

#include <chrono>
#include <fstream>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "app/events/events.hpp"
#include "app/wheel/testing/wheel_rig.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using Paths = std::vector<std::filesystem::path>;
using testing::WheelRig;

// Answers the same files on each call, since it gives back a copy and keeps its own.
class ScriptedSource final : public SelectionSource {
 public:
  explicit ScriptedSource(std::optional<Paths> files) : files_(std::move(files)) {}
  std::optional<Paths> selected_files() override { return files_; }

 private:
  std::optional<Paths> files_;
};

TEST(SelectionTest, SelectedFilesOpenAClickableConvertWheelElseTheMainWindowShows) {
  tovik::testing::ScratchFolder folder;
  auto a = folder.path() / "a.jpg";
  auto b = folder.path() / "b.png";
  std::ofstream(a) << "x";
  std::ofstream(b) << "x";
  std::filesystem::create_directory(folder.path() / "sub");

  // An empty `wheel_files` stands for the main window being expected, so a case needs no flag of
  // its own. In the first case the folder lies between the two files, which shows that it drops
  // out and that a and b keep their order.
  struct {
    const char* name;
    std::optional<Paths> selected;
    Paths wheel_files;
  } cases[] = {
      {"two files and a folder", Paths{a, folder.path() / "sub", b}, {a, b}},
      {"only folders", Paths{folder.path() / "sub"}, {}},
      {"vanished files", Paths{folder.path() / "gone.jpg"}, {}},
      {"no file manager in front", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    // A fresh rig for each case, so that no session or window call carries over from the case
    // before.
    WheelRig rig;
    ScriptedSource source(c.selected);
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
    // The cursor is set before the call because the anchor is taken during it; the physical point
    // 10,20 is expected back as the same logical numbers.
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
  std::optional<Paths> selected_files() override {
    release.wait();
    done.count_down();
    return std::nullopt;
  }
  // Both latches count from one and cannot be reset, so a source serves a single call of
  // `selected_files`; a second would count `done` below zero.
  std::latch release{1};
  std::latch done{1};
};

TEST(SelectionTest, TheRequestReturnsAtOnceAndTheWorkerShowsTheMainWindow) {
  WheelRig rig;
  rig.desktop.cursor = PhysicalPoint{10, 20};
  HeldSource source;
  open_selection_wheel(rig.services(), source);
  // The worker cannot have posted yet, whether or not its thread has started, because it must
  // first get past `release`.
  EXPECT_EQ(rig.run_posted(), 0u);
  source.release.count_down();
  // Waiting here only proves that the source has been read. The worker posts some time after that,
  // which is why the loop below is still needed.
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
