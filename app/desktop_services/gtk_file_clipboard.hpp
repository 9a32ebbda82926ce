// The Linux file clipboard: the list offered as `text/uri-list` and
// `x-special/gnome-copied-files` (what file managers paste) and as plain text, through the
// desktop's clipboard (app/clipboard). GTK's thread only: the thread that delivers commands in the
// desktop build. Fails with "No display to hold the clipboard." when GTK cannot reach a display.
#pragma once

#include "app/commands/desktop_services.hpp"

namespace tovik {

class GtkFileClipboard final : public FileClipboard {
 public:
  Result<void> write_files(const std::vector<std::filesystem::path>& files) override;
};

}  // namespace tovik
