/*
 * Turns lists of paths into clipboard text and reads such text back. Both writers build their
 * lines with `file_uri`, so a path is encoded alike in either form, and `uri_list_paths` leaves
 * the decoding to GLib.
 */
#include "app/pages/file_lists.hpp"

#include <string_view>

#include <glib.h>

#include "core/base/utf8.hpp"

namespace tovik {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string file_uri(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // Relative paths resolve against the current directory; ".." is then removed by text alone,
  // without following symbolic links.
  const std::filesystem::path absolute = std::filesystem::absolute(path).lexically_normal();
  for (unsigned char c : absolute.native()) {
    if (unreserved(c)) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      // The byte 0xC3 has the halves 12 and 3, giving "%C3".
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 0xF]);
    }
  }
  return uri;
}

std::string uri_list_text(const std::vector<std::filesystem::path>& files) {
  std::string text;
  for (const auto& file : files) {
    text += file_uri(file);
    text += "\r\n";
  }
  return text;
}

std::vector<std::filesystem::path> uri_list_paths(std::string_view text) {
  std::vector<std::filesystem::path> paths;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a line feed; `npos + 1` would wrap to 0, remove nothing and loop
    // forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::string uri(line);
    gchar* host = nullptr;
    if (gchar* name = g_filename_from_uri(uri.c_str(), &host, nullptr)) {
      // A file of another machine is not the one of that name here.
      const bool local = host == nullptr || std::string_view(host) == "localhost";
      if (local && is_valid_utf8(name)) paths.emplace_back(name);
      g_free(name);
    }
    g_free(host);
  }
  return paths;
}

std::string gnome_copied_files_text(const std::vector<std::filesystem::path>& files) {
  std::string text = "copy";
  for (const auto& file : files) {
    // The break goes before each URI, so the text ends without one.
    text += '\n';
    text += file_uri(file);
  }
  return text;
}

}  // namespace tovik
