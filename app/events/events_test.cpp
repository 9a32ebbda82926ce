/*
 * Runs the senders against a FakeHost and compares the events it recorded, so both the exact JSON
 * text and the absence of any event can be checked.
 */
#include "app/events/events.hpp"

#include <gtest/gtest.h>

#include "app/host/testing/fake_host.hpp"

namespace tovik {
namespace {

using testing::FakeHost;
using testing::SentEvent;

TEST(EventsTest, PayloadsAndTargets) {
  FakeHost host;
  host.add_window("main");
  host.add_window("wheel");
  ASSERT_TRUE(emit_navigate(host, "activity"));
  ASSERT_TRUE(emit_add_files(host, {"/home/a/one.png", "/tmp/\"two\".pdf"}));
  ASSERT_TRUE(emit_open_tool(host, {"/a.png", "/b.png"}, "resize"));
  ASSERT_TRUE(emit_wheel(host, R"({"mode":"convert"})"));
  emit_wheel_hide(host);
  // Comparing the whole list also fixes the sending order, the key order and the escaping: the
  // quotes in /tmp/"two".pdf must come out as \".
  EXPECT_EQ(host.events(),
            (std::vector<SentEvent>{
                {"main", "navigate", R"("activity")"},
                {"main", "add-files", R"(["/home/a/one.png","/tmp/\"two\".pdf"])"},
                {"main", "open-tool", R"({"files":["/a.png","/b.png"],"tool":"resize"})"},
                {"wheel", "wheel", R"({"mode":"convert"})"},
                {"wheel", "wheel-hide", "null"},
            }));
}

TEST(EventsTest, APathThatIsNotTextFailsTheWholeListAndSendsNothing) {
  FakeHost host;
  host.add_window("main");
  // The byte 0xff never occurs in UTF-8; the good path before it shows that no partial list is
  // sent.
  auto sent = emit_add_files(host, {"/ok.png", std::string("/bad\xff.png")});
  ASSERT_FALSE(sent);
  EXPECT_EQ(error_text(sent.error()), "path contains invalid UTF-8 characters");
  // 0xc3 opens a two-byte sequence that the string ends without completing.
  EXPECT_FALSE(emit_open_tool(host, {std::string("/\xc3")}, "resize"));
  EXPECT_TRUE(host.events().empty());
}

TEST(EventsTest, WheelHideNeedsAWheelWindow) {
  FakeHost host;
  emit_wheel_hide(host);
  EXPECT_TRUE(host.events().empty());
}

}  // namespace
}  // namespace tovik
