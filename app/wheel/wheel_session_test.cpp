/*
 * Follows the wheel session through opening, switching mode, taking dragged files, losing the
 * focus and hiding. Each operation changes the session during the call and leaves the page events
 * and window calls to posted tasks, so the tests check the State straight away and the fakes after
 * running the tasks. `rig.host->run_posted` runs one round of tasks, which lets a test stop
 * between the event and the showing or hiding; `rig.run_posted` goes on until none is left.
 */
#include "app/wheel/wheel_session.hpp"

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/events/events.hpp"
#include "app/wheel/testing/wheel_rig.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using Paths = std::vector<std::filesystem::path>;
using testing::WheelRig;

// Works on a bare session with no rig, since the payload is computed from the session alone. The
// headline has three forms: the mode for no files, the display name for one, and a count such as
// "3 files" for more.
TEST(WheelSessionTest, PayloadHeadlineAndSideFollowTheSession) {
  struct {
    const char* name;
    Paths files;
    std::string mode;
    const char* headline;
    int side;
  } cases[] = {
      {"gesture wheel without files", {}, "tools", "tools", 396},
      {"one file", {"/pics/sea.jpg"}, "actions", "sea.jpg", 396},
      {"three files", {"/a/1.jpg", "/a/2.jpg", "/a/3.jpg"}, "actions", "3 files", 396},
      // A picture can become more than nine formats.
      {"ten or more slices", {"/v/shot.jpg"}, "convert", "shot.jpg", 524},
  };
  for (const auto& c : cases) {
    WheelSession session;
    session.files = c.files;
    session.mode = c.mode;
    session.clickable = true;
    WheelState state = wheel_payload(session);
    EXPECT_EQ(state.headline, c.headline) << c.name;
    EXPECT_EQ(state.side, c.side) << c.name;
    EXPECT_EQ(state.mode, c.mode) << c.name;
    EXPECT_EQ(state.files, c.files) << c.name;
    EXPECT_TRUE(state.clickable) << c.name;
  }
}

// The expected position follows from the anchor: a wheel of side 396 centred on 500 starts at 500
// - 198 = 302 on both axes. The region is set before the window is shown, so the first four calls
// are the same for both kinds of wheel and only the showing differs.
TEST(WheelSessionTest, ShowPlacesSendsAndShowsByClickability) {
  struct {
    const char* name;
    bool clickable;
    std::vector<std::string> window_calls;
  } cases[] = {
      {"selection wheel takes the focus",
       true,
       {"conceal until drawn at 396x396", "size 396x396", "position 302,302", "drawn region",
        "show", "focus"}},
      {"gesture wheel leaves it",
       false,
       {"conceal until drawn at 396x396", "size 396x396", "position 302,302", "drawn region",
        "show without focus"}},
  };
  for (const auto& c : cases) {
    WheelRig rig;
    // Marks the session as picked beforehand, so that the check below proves that opening clears
    // the flag.
    rig.state->with_wheel([](WheelSession& s) { s.picked = true; });
    show_wheel(rig.services(), {"/a/x.jpg"}, "actions", {500, 500}, c.clickable);
    // The session changes at once; the window only on the main thread.
    WheelSession session = rig.state->wheel();
    EXPECT_TRUE(session.open) << c.name;
    EXPECT_FALSE(session.picked) << c.name;
    EXPECT_EQ(session.clickable, c.clickable) << c.name;
    EXPECT_EQ(session.anchor_x, 500) << c.name;
    EXPECT_TRUE(rig.wheel_window().calls.empty()) << c.name;
    EXPECT_TRUE(rig.host->events().empty()) << c.name;

    // The page is told in the first task; the window is shown in one posted after it, which a
    // host runs once the page has the event.
    EXPECT_EQ(rig.host->run_posted(), 1u) << c.name;
    EXPECT_EQ(rig.wheel_events().size(), 1u) << c.name;
    // Concealing, sizing, placing and the drawn region belong to the first task, and the showing
    // is still waiting.
    EXPECT_EQ(rig.wheel_window().calls.size(), 4u) << c.name;
    EXPECT_EQ(rig.run_posted(), 1u) << c.name;
    EXPECT_EQ(rig.wheel_window().calls, c.window_calls) << c.name;
    auto events = rig.wheel_events();
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0]["headline"], "x.jpg") << c.name;
    EXPECT_EQ(events[0]["clickable"], c.clickable) << c.name;
    EXPECT_EQ(rig.host->events()[0].window, kWheelWindow) << c.name;
  }
}

TEST(WheelSessionTest, TheWindowTakesTheSizeAndDiscOfEveryChange) {
  // The wheel opens in one mode and is switched to another: the window's size and drawn disc
  // follow the change, so a wheel that shrinks leaves no square behind it; and the window is
  // told the new size before it changes, so it shows nothing of the old wheel meanwhile.
  struct {
    const char* name;
    Paths files;
    const char* opened;
    const char* switched;
    const char* size;
    double radius;
  } cases[] = {
      {"gesture wheel without files: the hub", {}, "convert", "tools", "396x396", 59},
      {"grows to a picture's targets", {"/a/x.jpg"}, "actions", "convert", "524x524", 246},
      {"shrinks to the six actions", {"/a/x.jpg"}, "convert", "actions", "396x396", 182},
  };
  // The anchor 800,500 leaves room for the larger wheel too, which reaches 262 to each side of it.
  // Only the calls made by the switch are kept, as those of the opening are cleared.
  for (const auto& c : cases) {
    WheelRig rig;
    show_wheel(rig.services(), c.files, c.opened, {800, 500}, false);
    rig.run_posted();
    rig.wheel_window().calls.clear();
    set_wheel_mode(rig.services(), c.switched);
    rig.run_posted();
    const auto& calls = rig.wheel_window().calls;
    ASSERT_EQ(calls.size(), 4u) << c.name;
    EXPECT_EQ(calls[0], fmt::format("conceal until drawn at {}", c.size)) << c.name;
    EXPECT_EQ(calls[1], fmt::format("size {}", c.size)) << c.name;
    EXPECT_EQ(calls[3], "drawn region") << c.name;
    const WindowRegion& drawn = rig.wheel_window().drawn;
    // The centre is half the window's side: 262 for 524 and 198 for 396. Of the radii listed only
    // 246 is above 200, so it alone picks the larger wheel.
    const double centre = c.radius > 200 ? 262 : 198;
    // Points two pixels on either side of the edge pin the radius. For 246 the point at height 262
    // - 246 + 2 = 18 is inside and the one at 14 is outside, as is 510 across; for the hub of 59
    // the heights are 141 and 137.
    EXPECT_TRUE(region_holds(drawn, centre, centre - c.radius + 2)) << c.name;
    EXPECT_FALSE(region_holds(drawn, centre, centre - c.radius - 2)) << c.name;
    EXPECT_FALSE(region_holds(drawn, centre + c.radius + 2, centre)) << c.name;
  }
}

TEST(WheelSessionTest, ModeChangesRefreshOnlyAnOpenWheelWithANewMode) {
  WheelRig rig;
  // Nothing has opened the wheel yet, so the mode is not even stored for later.
  set_wheel_mode(rig.services(), "tools");
  EXPECT_EQ(rig.run_posted(), 0u);
  EXPECT_TRUE(rig.state->wheel().mode.empty());

  // The anchor 100,100 would put the corner at 100 - 198 = -98 on both axes, outside the monitor;
  // the position expected below is 0,24 instead.
  show_wheel(rig.services(), {}, "convert", {100, 100}, false);
  rig.run_posted();
  rig.wheel_window().calls.clear();
  set_wheel_mode(rig.services(), "convert");
  EXPECT_EQ(rig.run_posted(), 0u);

  set_wheel_mode(rig.services(), "tools");
  // A refresh takes a single task, with no second one behind it, because it sends the event but
  // never shows the window.
  EXPECT_EQ(rig.run_posted(), 1u);
  auto events = rig.wheel_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["mode"], "tools");
  EXPECT_EQ(events[1]["note"], "Reading files…");
  EXPECT_EQ(events[1]["headline"], "tools");
  // Placed again for the new side, but neither shown again nor focused.
  EXPECT_EQ(rig.wheel_window().calls,
            (std::vector<std::string>{"conceal until drawn at 396x396", "size 396x396",
                                      "position 0,24", "drawn region"}));
}

// The files and mode must outlive the closing, since a pick may still need them afterwards.
TEST(WheelSessionTest, HideKeepsFilesAndModeAndTellsThePageBeforeHiding) {
  WheelRig rig;
  show_wheel(rig.services(), {"/a/x.jpg"}, "tools", {500, 500}, true);
  rig.run_posted();
  // Drops what the opening recorded, so the counts below belong to the hiding alone.
  rig.host->clear_events();
  rig.wheel_window().calls.clear();

  hide_wheel(rig.services());
  WheelSession session = rig.state->wheel();
  EXPECT_FALSE(session.open);
  EXPECT_FALSE(session.clickable);
  EXPECT_EQ(session.files, Paths{"/a/x.jpg"});
  EXPECT_EQ(session.mode, "tools");
  // The first round only sends the event. The hiding was posted from within that task, so the
  // window has no call until the next round.
  EXPECT_EQ(rig.host->run_posted(), 1u);
  ASSERT_EQ(rig.host->events().size(), 1u);
  EXPECT_EQ(rig.host->events()[0].event, kWheelHideEvent);
  EXPECT_EQ(rig.host->events()[0].payload, "null");
  EXPECT_TRUE(rig.wheel_window().calls.empty());
  EXPECT_EQ(rig.run_posted(), 1u);
  EXPECT_EQ(rig.wheel_window().calls, std::vector<std::string>{"hide"});
}

TEST(WheelSessionTest, WithoutAWheelWindowOnlyTheSessionChanges) {
  WheelRig rig;
  rig.host = std::make_shared<testing::FakeHost>();
  // `rig.services()` refers to the host it was built with, so replacing `rig.host` needs services
  // of its own. The window set still has a wheel window; it is the host's answer that stops the
  // operations.
  WheelServices services{*rig.state, *rig.host, rig.desktop, rig.windows, rig.threads};
  show_wheel(services, {"/a/x.jpg"}, "convert", {1, 1}, true);
  // Opening asks the host before it touches the session, so nothing is stored here.
  EXPECT_FALSE(rig.state->wheel().open);
  // The session is opened by hand, because `show_wheel` would not do it without a window. Hiding
  // changes the session before it asks the host, so it still closes.
  rig.state->with_wheel([](WheelSession& s) { s.open = s.clickable = true; });
  hide_wheel(services);
  EXPECT_FALSE(rig.state->wheel().open);
  EXPECT_EQ(rig.host->run_posted(), 0u);
  EXPECT_TRUE(rig.host->events().empty());
}

TEST(WheelSessionTest, FocusLossHidesOnlyAClickableWheel) {
  for (bool clickable : {true, false}) {
    WheelRig rig;
    show_wheel(rig.services(), {"/a/x.jpg"}, "convert", {500, 500}, clickable);
    // No posted work is run, as the session is closed within the call itself.
    wheel_focus_lost(rig.services());
    EXPECT_EQ(rig.state->wheel().open, !clickable) << clickable;
  }
}

TEST(WheelSessionTest, DraggedFilesRefreshOnceAndFoldersAreIgnored) {
  tovik::testing::ScratchFolder folder;
  auto a = folder.path() / "a.png";
  auto b = folder.path() / "b.png";
  std::ofstream(a) << "x";
  std::ofstream(b) << "x";
  auto sub = folder.path() / "sub";
  std::filesystem::create_directory(sub);

  WheelRig rig;
  // The file exists, so only the closed wheel can be the reason that it is not taken.
  wheel_files_entered(rig.services(), {a});
  EXPECT_TRUE(rig.state->wheel().files.empty()) << "a closed wheel takes no files";

  show_wheel(rig.services(), {}, "tools", {500, 500}, false);
  rig.run_posted();
  // Of these three calls only the second sends anything. The lone folder leaves an empty list, the
  // second call is cut down to a and b, and the third then matches what is stored. With the
  // opening that makes two events.
  wheel_files_entered(rig.services(), {sub});
  wheel_files_entered(rig.services(), {a, sub, folder.path() / "gone.png", b});
  wheel_files_entered(rig.services(), {a, b});
  rig.run_posted();
  auto events = rig.wheel_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["files"], (nlohmann::json{a.native(), b.native()}));
  EXPECT_EQ(events[1]["headline"], "2 files");
  EXPECT_TRUE(events[1]["note"].is_null());

  // The same files in another order are other files.
  wheel_files_entered(rig.services(), {b, a});
  rig.run_posted();
  EXPECT_EQ(rig.wheel_events().size(), 3u);
}

}  // namespace
}  // namespace tovik
