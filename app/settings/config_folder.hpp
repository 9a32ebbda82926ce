// Where the program keeps settings.json: the XDG configuration folder for the program's
// identifier, "$XDG_CONFIG_HOME/app.tovik.desktop", or "$HOME/.config/app.tovik.desktop" when
// XDG_CONFIG_HOME is unset, empty or relative (the XDG rule). Pure apart from reading the
// environment; safe on any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace tovik {

inline constexpr std::string_view kAppIdentifier = "app.tovik.desktop";
inline constexpr std::string_view kSettingsFileName = "settings.json";

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// Fails with a Message when neither variable gives an absolute folder.
Result<std::filesystem::path> config_folder(const EnvironmentLookup& environment);
// From the process's environment.
Result<std::filesystem::path> config_folder();

}  // namespace tovik
