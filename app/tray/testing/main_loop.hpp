// Test support for code that answers on GLib's main loop: runs the default main context until a
// condition holds, so a test waits for an answer without sleeping.
#pragma once

#include <glib.h>

namespace tovik::testing {

// Runs the main loop until `done` holds or 90 seconds pass; gives whether it holds. The ceiling
// is for an answer that never comes: on a busy machine a real one may take seconds.
template <class F>
bool spin_until(F done) {
  bool timed_out = false;
  guint timer = g_timeout_add_seconds(
      90, [](gpointer flag) { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; },
      &timed_out);
  while (!done() && !timed_out)
    g_main_context_iteration(nullptr, TRUE);
  if (!timed_out) g_source_remove(timer);
  return done();
}

}  // namespace tovik::testing
