// The desktop services the commands use beyond the Host: showing and opening files, and putting
// a list of files on the clipboard.
//
// Linux implements them over GIO and D-Bus (gio_desktop.hpp); tests use the fakes of
// testing/fake_desktop_services.hpp. A failure carries the service's own text, which the commands
// pass through unchanged. An Opener is safe on any thread, a FileClipboard only on the commands'
// (GTK's) thread.
#pragma once

#include <filesystem>
#include <vector>

#include "core/base/result.hpp"

namespace tovik {

class Opener {
 public:
  virtual ~Opener() = default;
  // Shows the item selected in its folder in the file manager.
  virtual Result<void> reveal(const std::filesystem::path& path) = 0;
  // Opens the file or folder with the desktop's default program for it; never through a shell.
  virtual Result<void> open_path(const std::filesystem::path& path) = 0;
};

class FileClipboard {
 public:
  virtual ~FileClipboard() = default;
  // Offers the files, in order, as copied files that a file manager pastes.
  virtual Result<void> write_files(const std::vector<std::filesystem::path>& files) = 0;
};

}  // namespace tovik
