/*
 * Finds the program's configuration folder from XDG_CONFIG_HOME, or else from HOME, through a
 * lookup the caller can replace; it creates nothing on disk.
 */
#include "app/settings/config_folder.hpp"

#include <cstdlib>

namespace tovik {
namespace {

// An empty or relative value counts as unset, so XDG_CONFIG_HOME="conf" falls through to HOME.
std::optional<std::filesystem::path> absolute_folder(const std::optional<std::string>& value) {
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

}  // namespace

Result<std::filesystem::path> config_folder(const EnvironmentLookup& environment) {
  if (auto xdg = absolute_folder(environment("XDG_CONFIG_HOME"))) return *xdg / kAppIdentifier;
  if (auto home = absolute_folder(environment("HOME"))) {
    return *home / ".config" / kAppIdentifier;
  }
  return fail(CoreError::message("The configuration folder is unknown: HOME is not set."));
}

Result<std::filesystem::path> config_folder() {
  return config_folder([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    // Copied at once, because a later change to the environment may invalidate the pointer.
    return std::string(value);
  });
}

}  // namespace tovik
