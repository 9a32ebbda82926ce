/*
 * Drives the real X server from outside: each test registers shortcuts on a service made in the
 * fixture, has a child process type key combinations, and turns the main loop until the reports
 * arrive. The handler appends to one vector that the tests compare with the expected presses and
 * releases. The test thread owns GLib's default context throughout, so nothing is delivered unless
 * the test itself spins the loop; the last two tests depend on that to show a hand-over from
 * another thread succeeding and timing out.
 */
#include "app/x11/x11_shortcuts.hpp"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "app/tray/testing/main_loop.hpp"

// After gtest, whose templates Xlib's macros (None, Bool) would break.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace tovik {
namespace {

using testing::spin_until;

// Keeps the key but not the modifiers, so Ctrl+F5 and Ctrl+Shift+F5 would look the same here;
// tests tell them apart by how many reports came.
struct Report {
  std::string key;
  ShortcutState state;
  friend bool operator==(const Report&, const Report&) = default;
};

void PrintTo(const Report& r, std::ostream* out) {
  *out << r.key << (r.state == ShortcutState::pressed ? " pressed" : " released");
}

// Presses keys as a user would, through the X server's test extension.
bool press(std::vector<std::string> keys) {
  std::vector<std::string> args = {"xdotool", "key", "--delay", "20"};
  args.insert(args.end(), keys.begin(), keys.end());
  std::vector<char*> argv;
  // These pointers reach into the strings of args, which must not grow or change until the spawn
  // has been made.
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &pid,
                     nullptr)) {
    return false;
  }
  bool ended = false;
  g_child_watch_add(
      pid, [](GPid, gint, gpointer flag) { *static_cast<bool*>(flag) = true; }, &ended);
  return spin_until([&] { return ended; });
}

class X11ShortcutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves acquired_ false and service_ empty; TearDown still runs and copes with
    // both.
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X display";
    // This thread runs the main loop, as the program's main thread does.
    acquired_ = g_main_context_acquire(nullptr);
    ASSERT_TRUE(acquired_);
    service_ = std::make_unique<X11Shortcuts>([this](const Shortcut& s, ShortcutState state) {
      reports_.push_back({s.key, state});
    });
  }
  void TearDown() override {
    // The service goes while this thread still owns the context and while reports_, which its
    // handler writes to, is alive.
    service_.reset();
    if (acquired_) g_main_context_release(nullptr);
  }

  bool acquired_ = false;
  std::vector<Report> reports_;
  std::unique_ptr<X11Shortcuts> service_;
};

TEST_F(X11ShortcutsTest, APressAndReleaseReachTheHandlerWhateverLocksAreOn) {
  ASSERT_TRUE(service_->register_shortcut("Ctrl+Alt+Space"));
  const std::vector<Report> pair = {{"Space", ShortcutState::pressed},
                                    {"Space", ShortcutState::released}};
  // Each lock is pressed again after the shortcut, which puts it back, so the four rows start from
  // the same lock state.
  const std::vector<std::vector<std::string>> presses = {
      {"ctrl+alt+space"},
      {"Caps_Lock", "ctrl+alt+space", "Caps_Lock"},
      {"Num_Lock", "ctrl+alt+space", "Num_Lock"},
      {"Caps_Lock", "Num_Lock", "ctrl+alt+space", "Num_Lock", "Caps_Lock"},
  };
  for (const auto& keys : presses) {
    // Without this the second row would find two old reports and stop waiting at once.
    reports_.clear();
    ASSERT_TRUE(press(keys));
    EXPECT_TRUE(spin_until([&] { return reports_.size() >= 2; })) << keys[0];
    EXPECT_EQ(reports_, pair) << keys[0];
  }
}

TEST_F(X11ShortcutsTest, OtherModifiersAndTakenAwayShortcutsReportNothing) {
  ASSERT_TRUE(service_->register_shortcut("Ctrl+Alt+Space"));
  ASSERT_TRUE(service_->register_shortcut("Ctrl+F5"));
  // Spelled differently from the registration on purpose: spaces and case must not matter. Of the
  // four combinations pressed below, just the last is still grabbed, hence two reports.
  service_->unregister_shortcut("Ctrl + Alt + space");
  // Events arrive in order, so once the last press is in, the earlier ones would have been.
  ASSERT_TRUE(press({"ctrl+alt+space", "ctrl+shift+F5", "F5", "ctrl+F5"}));
  EXPECT_TRUE(spin_until([&] { return reports_.size() >= 2; }));
  EXPECT_EQ(reports_,
            (std::vector<Report>{{"F5", ShortcutState::pressed}, {"F5", ShortcutState::released}}));
}

TEST_F(X11ShortcutsTest, ACombinationAnotherClientHoldsIsRefused) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  KeyCode k = XKeysymToKeycode(other, XK_k);
  // Holds the combination with no locks on, so the three lock variants remain free and the service
  // has to give back any it was granted.
  XGrabKey(other, k, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync,
           GrabModeAsync);
  // Xlib buffers requests; this makes the server process the grab before the service asks over its
  // own connection.
  XSync(other, False);

  auto refused = service_->register_shortcut("Ctrl+Alt+K");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "another program already uses this key combination");

  // Nothing of the refused grab stays behind: once the other client lets go, it can be had.
  XCloseDisplay(other);
  EXPECT_TRUE(service_->register_shortcut("Ctrl+Alt+K"));
  ASSERT_TRUE(press({"ctrl+alt+k"}));
  EXPECT_TRUE(spin_until([&] { return reports_.size() >= 2; }));
}

TEST_F(X11ShortcutsTest, Refusals) {
  ASSERT_TRUE(service_->register_shortcut("Super+Q"));
  struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"Ctrl+Foo", "\"Foo\" is neither a modifier nor a key"},
      {"super+q", "it is already registered"},
  };
  for (const auto& c : cases) {
    auto registered = service_->register_shortcut(c.text);
    ASSERT_FALSE(registered) << c.text;
    EXPECT_EQ(registered.error().text(), c.message) << c.text;
  }
}

TEST_F(X11ShortcutsTest, AnotherThreadRegistersThroughTheMainThread) {
  Result<void> registered = fail(CoreError::message("not yet"));
  std::atomic<bool> done{false};
  std::thread caller([&] {
    service_->unregister_shortcut("Ctrl+Alt+Space");
    registered = service_->register_shortcut("Ctrl+Alt+Space");
    done = true;
    // Setting done raises no event, so a loop iteration blocked in its poll is woken to look at
    // it.
    g_main_context_wakeup(nullptr);
  });
  // Spinning must come before the join: a main thread blocked in join could not run the
  // handed-over registration, which would then be refused.
  spin_until([&] { return done.load(); });
  caller.join();
  ASSERT_TRUE(registered) << registered.error().text();
  ASSERT_TRUE(press({"ctrl+alt+space"}));
  EXPECT_TRUE(spin_until([&] { return reports_.size() >= 2; }));
}

TEST_F(X11ShortcutsTest, AMainThreadThatDoesNotAnswerGivesARefusalAndNoGrab) {
  Result<void> registered;
  std::thread caller([&] { registered = service_->register_shortcut("Ctrl+Alt+J"); });
  // Joining without turning the loop plays the unresponsive main thread, so the caller waits out
  // its full time limit.
  caller.join();
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error().text(), "the desktop did not answer in time");
  // The withdrawn work, run late, grabs nothing.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  // Had the late work still registered the shortcut, this would be refused as a duplicate.
  EXPECT_TRUE(service_->register_shortcut("Ctrl+Alt+J"));
}

}  // namespace
}  // namespace tovik
