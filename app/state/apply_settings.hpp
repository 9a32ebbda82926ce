// apply_settings: the one way the settings change while the program runs.
//
// It stores the new settings, saves settings.json, brings the registry's parallelism and the
// global shortcut in line with them and announces them to every window with the "settings"
// event. A failed save returns the file system's message and applies nothing more (the new
// settings stay in memory); a refused shortcut returns "That shortcut can't be used: " and the
// service's message, after the settings were saved, the parallelism applied and the old
// shortcut taken away, and sends no event. No lock is held while saving, changing the
// parallelism, calling the shortcut service or sending, except the state's settings-change lock,
// which puts concurrent changes one after another. Called on the thread that delivers commands
// and on the main thread.
#pragma once

#include "app/host/host.hpp"
#include "app/settings/app_settings.hpp"
#include "app/state/state.hpp"
#include "core/base/result.hpp"

namespace tovik {

Result<AppSettings> apply_settings(State& state, Host& host, AppSettings next);

}  // namespace tovik
