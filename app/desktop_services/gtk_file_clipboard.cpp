/*
 * Passes the file list unchanged to set_clipboard_files and returns its result.
 */
#include "app/desktop_services/gtk_file_clipboard.hpp"

#include "app/clipboard/gtk_clipboard.hpp"

namespace tovik {

Result<void> GtkFileClipboard::write_files(const std::vector<std::filesystem::path>& files) {
  return set_clipboard_files(files);
}

}  // namespace tovik
