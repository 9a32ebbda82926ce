/*
 * Takes paths apart as plain bytes, without asking the file system. Name, stem and extension come
 * from a scan starting at the end, while the parent needs the full component list. The helpers
 * return views into the caller's text, and the public functions copy them into strings before that
 * text can go away.
 */
#include "core/base/paths.hpp"

#include <vector>

#include "core/base/utf8.hpp"

namespace tovik {

namespace {

enum class Part { Root, Current, Parent, Normal };

struct Component {
  Part part;
  std::string_view text;
};

// Each text is a view into `s`, not a copy; path_parent relies on this to compute offsets.
std::vector<Component> components(std::string_view s) {
  std::vector<Component> out;
  size_t i = 0;
  if (!s.empty() && s[0] == '/') {
    out.push_back({Part::Root, s.substr(0, 1)});
    i = 1;
  }
  while (i < s.size()) {
    size_t end = s.find('/', i);
    if (end == std::string_view::npos) end = s.size();
    std::string_view piece = s.substr(i, end - i);
    if (piece.empty()) {
      // Repeated separators add nothing.
    } else if (piece == ".") {
      // Only a leading "." is kept, so "./a" has the parent "." while "a/./b" is the same as
      // "a/b".
      if (out.empty()) out.push_back({Part::Current, piece});
    } else if (piece == "..") {
      out.push_back({Part::Parent, piece});
    } else {
      out.push_back({Part::Normal, piece});
    }
    i = end + 1;
  }
  return out;
}

// The last component when it is a normal name, found from the end: what `components` would end
// with, without building the list (a job names each of its thousands of files this way).
std::optional<std::string_view> last_name(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    size_t start = s.rfind('/', end - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::string_view piece = s.substr(start, end - start);
    // A ".." ends the search, since the name before it is not what the path refers to.
    if (piece == "..") return std::nullopt;
    if (!piece.empty() && piece != ".") return piece;
    // Stops before start - 1 would wrap around. In "a/b/." the first round skips ".", end becomes
    // 3, and the next round finds "b".
    if (start == 0) break;
    end = start - 1;
  }
  return std::nullopt;
}

struct NameSplit {
  std::optional<std::string_view> stem;
  std::optional<std::string_view> extension;
};

NameSplit split_name(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

std::optional<std::string> path_file_name(const std::filesystem::path& path) {
  auto name = last_name(path.native());
  if (!name) return std::nullopt;
  return std::string(*name);
}

std::optional<std::string> path_stem(const std::filesystem::path& path) {
  auto name = path_file_name(path);
  if (!name) return std::nullopt;
  // The stem is set in both results of split_name, so it needs no test, unlike the extension.
  return std::string(*split_name(*name).stem);
}

std::optional<std::string> path_extension(const std::filesystem::path& path) {
  auto name = path_file_name(path);
  if (!name) return std::nullopt;
  auto ext = split_name(*name).extension;
  if (!ext) return std::nullopt;
  return std::string(*ext);
}

std::optional<std::filesystem::path> path_parent(const std::filesystem::path& path) {
  std::string_view s = path.native();
  auto parts = components(s);
  if (parts.empty() || parts.back().part == Part::Root) return std::nullopt;
  if (parts.size() == 1) return std::filesystem::path();
  const Component& before = parts[parts.size() - 2];
  // Cuts right after the component before the last, which also drops repeated separators: in
  // "/a/b//c", "b" starts at 3 and ends at 4, giving "/a/b".
  size_t end = static_cast<size_t>(before.text.data() - s.data()) + before.text.size();
  return std::filesystem::path(std::string(s.substr(0, end)));
}

std::string path_text(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

std::string display_name(const std::filesystem::path& path) {
  if (auto name = last_name(path.native())) return lossy_utf8(*name);
  return path_text(path);
}

}  // namespace tovik
