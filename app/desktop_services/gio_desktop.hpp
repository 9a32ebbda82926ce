// The Linux opener: the file manager's D-Bus interface (org.freedesktop.FileManager1) to show an
// item in its folder, and GIO's default-program lookup to open a path. No shell is involved, so
// no file name can change what runs. Safe on any thread; each call uses the session bus
// synchronously and briefly.
#pragma once

#include "app/commands/desktop_services.hpp"

namespace tovik {

class GioOpener final : public Opener {
 public:
  // Asks the file manager to show the item; when no file manager answers on the bus, opens the
  // item's folder with its default program instead.
  Result<void> reveal(const std::filesystem::path& path) override;
  Result<void> open_path(const std::filesystem::path& path) override;
};

}  // namespace tovik
