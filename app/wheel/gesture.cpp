/*
 * Turns polled pointer samples into wheel openings, mode changes and a delayed hiding. Each poll
 * compares the button with the poll before it: a new press is judged once in `press`, a continued
 * one goes to `hold`, which acts past the threshold, and a release hands the hiding to another
 * thread so that polling goes on. The wheel session in `services_.state` carries the `picked` and
 * `clickable` flags that stop the gesture or the hiding.
 */
#include "app/wheel/gesture.hpp"

#include "app/wheel/internal/wheel_thread.hpp"
#include "app/windows/placement.hpp"
#include "core/text/white_space.hpp"

namespace tovik {
namespace {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string_view> gesture_mode(bool shift, bool control, bool alt) {
  if (alt) return kActionsMode;
  if (control) return kToolsMode;
  if (shift) return kConvertMode;
  return std::nullopt;
}

int gesture_threshold(int drag_distance) {
  return 2 * (drag_distance < 5 ? 4 : drag_distance);
}

bool is_excluded_program(std::span<const std::string> excluded_apps, std::string_view program) {
  for (const auto& entry : excluded_apps) {
    if (equal_ignoring_ascii_case(trim_white_space(entry), program)) return true;
  }
  return false;
}

GestureWatcher::GestureWatcher(const WheelServices& services, PointerProbe& probe,
                               GestureClock& clock)
    : GestureWatcher(services, probe, clock, [threads = &services.threads](auto work) {
        wheel_internal::spawn_wheel_thread(*threads, std::move(work));
      }) {}

GestureWatcher::GestureWatcher(const WheelServices& services, PointerProbe& probe,
                               GestureClock& clock, SpawnThread spawn)
    : services_(services), probe_(probe), clock_(clock), spawn_(std::move(spawn)) {}

std::chrono::milliseconds GestureWatcher::poll() {
  PointerSample pointer = probe_.sample();
  bool down = pointer.primary_down;
  if (down && !was_down_) {
    press(pointer);
  } else if (down) {
    hold(pointer);
  } else if (was_down_ && shown_) {
    // The hiding may outlive this watcher, so it gets a copy of the services and the clock itself
    // instead of `this`. The clock must live until that work has ended.
    WheelServices services = services_;
    GestureClock& clock = clock_;
    spawn_([services, &clock] { hide_wheel_later(services, clock); });
    shown_ = false;
  }
  was_down_ = down;
  return down ? kHeldPollPeriod : kIdlePollPeriod;
}

void GestureWatcher::press(const PointerSample& pointer) {
  // The window pressed decides, not the one under the pointer when this poll came: by then a
  // quick drag may have begun in the file manager, its icon under the pointer.
  std::optional<NotedPress> noted = probe_.held_press();
  WindowUnder under;
  // A number equal to the last one taken belongs to an earlier press, so this press is looked up
  // at the pointer. The count starts at 0 here, so a noted press numbered 0 would be passed over.
  if (noted && noted->number != last_noted_press_) {
    last_noted_press_ = noted->number;
    start_x_ = noted->x;
    start_y_ = noted->y;
    under = std::move(noted->under);
  } else {
    start_x_ = pointer.x;
    start_y_ = pointer.y;
    under = probe_.window_at(pointer.x, pointer.y);
  }
  // The pick is cleared for an ignored press too. The wheel lock is taken inside the settings
  // lock, and other code holding both must keep that order.
  ignored_ = services_.state.settings().with_lock([&](const AppSettings& settings) {
    bool ignored = true;
    if (settings.gestures && under.role != WindowRole::other) {
      ignored = is_excluded_program(settings.excluded_apps, under.program);
    }
    services_.state.with_wheel([](WheelSession& session) { session.picked = false; });
    return ignored;
  });
  triggered_ = false;
  shown_ = false;
}

void GestureWatcher::hold(const PointerSample& pointer) {
  if (ignored_) return;
  if (services_.state.with_wheel([](WheelSession& session) { return session.picked; })) return;
  if (!triggered_) {
    int threshold = gesture_threshold(probe_.drag_distance());
    // Widening to 64 bits keeps the difference of two distant 32-bit positions from overflowing.
    // With a drag distance of 4, a move of 8 px stays a press and 9 px passes.
    if (std::abs(int64_t{pointer.x} - start_x_) <= threshold &&
        std::abs(int64_t{pointer.y} - start_y_) <= threshold) {
      return;
    }
  }
  auto mode = gesture_mode(pointer.shift, pointer.control, pointer.alt);
  if (mode && shown_) {
    set_wheel_mode(services_, *mode);
  } else if (mode) {
    show_wheel(services_, {}, std::string(*mode), cursor_point(services_.desktop), false);
    shown_ = true;
  }
  // Set even when no modifier is held, so a key pressed later in the same press opens the wheel at
  // once, even with the pointer back at its start.
  triggered_ = true;
}

void hide_wheel_later(const WheelServices& services, GestureClock& clock) {
  if (!clock.sleep_for(kHideAfterGestureDelay)) return;
  bool clickable =
      services.state.with_wheel([](WheelSession& session) { return session.clickable; });
  if (!clickable) hide_wheel(services);
}

void gesture_loop(const WheelServices& services, PointerProbe& probe, GestureClock& clock) {
  GestureWatcher watcher(services, probe, clock);
  while (clock.sleep_for(watcher.poll())) {
  }
}

}  // namespace tovik
