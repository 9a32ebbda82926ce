/*
 * Both ways of starting clear the old call, store the new one and attach a GLib source that fires
 * `run`.
 */
#include "app/web/internal/one_shot.hpp"

#include <utility>

namespace tovik::web_internal {

void OneShot::after(guint delay_ms, std::function<void()> call) {
  stop();
  call_ = std::move(call);
  source_ = g_timeout_add(delay_ms, &OneShot::run, this);
}

void OneShot::when_idle(std::function<void()> call) {
  stop();
  call_ = std::move(call);
  source_ = g_idle_add(&OneShot::run, this);
}

void OneShot::stop() {
  if (source_ != 0) g_source_remove(std::exchange(source_, 0));
  call_ = nullptr;
}

gboolean OneShot::run(gpointer self) {
  auto* shot = static_cast<OneShot*>(self);
  // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first and `stop` cannot
  // remove it again.
  shot->source_ = 0;
  // The call may start this one again.
  std::function<void()> call = std::exchange(shot->call_, nullptr);
  call();
  return G_SOURCE_REMOVE;
}

}  // namespace tovik::web_internal
