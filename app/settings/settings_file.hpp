// settings.json: reading the user's settings at start-up and saving them after every change.
//
// Loading never fails: a missing, unreadable or invalid file (a byte-order mark included) gives
// the defaults, silently, and leaves the file as it is. Saving writes the file form to
// "settings.json.tmp" beside the file, flushes it to the disk, renames it over the file and
// flushes the folder, so a crash or a power cut at any moment leaves either the old file or the
// new one, never a short or empty one. Both are blocking file-system work; safe on any thread,
// but two saves of the same path at once must not be run (the caller's settings exchange orders
// them).
#pragma once

#include <filesystem>

#include "app/settings/app_settings.hpp"
#include "core/base/result.hpp"

namespace tovik {

AppSettings load_settings(const std::filesystem::path& path);

// The first failing step's error: creating the folder, writing or flushing the temporary file
// (a value that cannot be written as JSON is a Message), or the rename. A failed rename leaves
// the temporary file behind.
Result<void> save_settings(const AppSettings& settings, const std::filesystem::path& path);

// "settings.json" becomes "settings.json.tmp", in the same folder.
std::filesystem::path temporary_settings_path(const std::filesystem::path& path);

}  // namespace tovik
