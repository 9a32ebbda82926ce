// The desktop's clipboard, through GTK's: text, or a list of files offered as `text/uri-list` and
// `x-special/gnome-copied-files` (what file managers paste) and as plain text. Each write is
// stored, so that a clipboard manager keeps it after the program ends, and fails with "No display
// to hold the clipboard." when GTK cannot reach a display. GTK's thread only: the main thread in
// the desktop program.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace tovik {

Result<void> set_clipboard_text(std::string_view text);

// Fails with "The clipboard refused the files." when GTK will not take the offer.
Result<void> set_clipboard_files(const std::vector<std::filesystem::path>& files);

}  // namespace tovik
