// A call the GLib main loop makes once, after a delay or when it is next idle.
#pragma once

#include <functional>

#include <glib.h>

namespace tovik::web_internal {

// At most one call waiting at a time: starting again replaces the call waiting, and stopping or
// destroying the holder removes it, so the call never runs after its owner is gone. Used on the
// main thread only.
class OneShot {
 public:
  OneShot() = default;
  OneShot(const OneShot&) = delete;
  OneShot& operator=(const OneShot&) = delete;
  ~OneShot() { stop(); }

  // `call` after `delay_ms` milliseconds.
  void after(guint delay_ms, std::function<void()> call);
  // `call` once the loop has nothing of a higher priority to do.
  void when_idle(std::function<void()> call);
  void stop();
  bool waiting() const { return source_ != 0; }

 private:
  static gboolean run(gpointer self);

  guint source_ = 0;
  std::function<void()> call_;
};

}  // namespace tovik::web_internal
