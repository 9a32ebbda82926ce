// The drag-gesture road to the wheel: a thread of its own polls the pointer; a drag that starts
// on the desktop or in a file manager's window and is held with Shift, Ctrl or Alt opens a wheel
// without files (a drop target that does not take the focus) in the mode of the held key, the
// mode follows the keys while the button is held, and after the button is let go the wheel hides
// 220 ms later unless a selection made it clickable meanwhile.
//
// The watcher polls every 50 ms while the primary button is up and every 16 ms while it is down;
// the window pressed and the settings are looked at once per press. The window is the one the
// probe noted when the button went down, where it can tell; else the one under the pointer at the
// first poll that sees the press. No global hook is installed, so a press shorter than one poll
// can go unseen. `GestureWatcher` is used by one
// thread only; the settings and the wheel session are reached under their locks (the settings
// lock first when both are held).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/wheel/pointer_probe.hpp"
#include "app/wheel/wheel_session.hpp"

namespace tovik {

inline constexpr std::chrono::milliseconds kIdlePollPeriod{50};
inline constexpr std::chrono::milliseconds kHeldPollPeriod{16};
inline constexpr std::chrono::milliseconds kHideAfterGestureDelay{220};

// Where the gesture thread and its hiding thread wait; tests pass a fake. A wait gives false when
// it was cut short because the program is ending: the thread then ends without doing more.
class GestureClock {
 public:
  virtual ~GestureClock() = default;
  virtual bool sleep_for(std::chrono::milliseconds period) = 0;
};

// Waits in the program's thread group, so that stopping the group ends the waits.
class ThreadGroupClock final : public GestureClock {
 public:
  explicit ThreadGroupClock(ThreadGroup& threads) : threads_(threads) {}
  bool sleep_for(std::chrono::milliseconds period) override { return threads_.sleep_for(period); }

 private:
  ThreadGroup& threads_;
};

// Starts the hiding after a gesture on a thread of its own.
using SpawnThread = std::function<void(std::function<void()>)>;

// The wheel mode of the held modifiers, the first held of Alt ("actions"), Ctrl ("tools") and
// Shift ("convert"); none without a modifier.
std::optional<std::string_view> gesture_mode(bool shift, bool control, bool alt);

// How far the pointer must move on either axis, strictly more, before a press is a gesture:
// twice the system's drag distance, a distance under 5 counting as 4.
int gesture_threshold(int drag_distance);

// Whether some entry, white space trimmed, equals the program's file name ignoring ASCII case.
// A blank entry matches the empty name of a program that could not be known.
bool is_excluded_program(std::span<const std::string> excluded_apps, std::string_view program);

class GestureWatcher {
 public:
  // `spawn` starts the hiding after a release; by default a thread of the services' group.
  GestureWatcher(const WheelServices& services, PointerProbe& probe, GestureClock& clock);
  GestureWatcher(const WheelServices& services, PointerProbe& probe, GestureClock& clock,
                 SpawnThread spawn);

  // One poll; gives how long to wait before the next.
  std::chrono::milliseconds poll();

 private:
  void press(const PointerSample& pointer);
  void hold(const PointerSample& pointer);

  WheelServices services_;
  PointerProbe& probe_;
  GestureClock& clock_;
  SpawnThread spawn_;
  bool was_down_ = false;
  int32_t start_x_ = 0;
  int32_t start_y_ = 0;
  bool ignored_ = true;
  bool triggered_ = false;
  bool shown_ = false;
  // The number of the last noted press taken, so that a press is never taken twice.
  uint64_t last_noted_press_ = 0;
};

// Waits 220 ms, then hides the wheel unless it has become clickable or the wait was cut short.
void hide_wheel_later(const WheelServices& services, GestureClock& clock);

// The body of the gesture thread: polls until a wait is cut short.
void gesture_loop(const WheelServices& services, PointerProbe& probe, GestureClock& clock);

}  // namespace tovik
