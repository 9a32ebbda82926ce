// The parts of a path and the names under which messages show files.
//
// POSIX rules: "/" separates components; separators at the end and "." components after the first
// are ignored; a path whose last component is ".." or that is a root alone has no file name. Paths
// are bytes on this system, so the parts come back as byte strings; `path_text` makes text of
// them for messages. All functions are pure, touch no file and are safe on any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// The last component when it is a normal name ("a/b/" gives "b", "a/.." and "/" give none).
std::optional<std::string> path_file_name(const std::filesystem::path& path);

// The file name split at its last dot. A name that starts with its only dot (".png") is all stem
// and has no extension; a name ending in a dot ("README.") has the empty extension.
std::optional<std::string> path_stem(const std::filesystem::path& path);
std::optional<std::string> path_extension(const std::filesystem::path& path);

// The path without its last component: "a/b" gives "a", "a" gives "", "/a" gives "/"; a root
// alone and the empty path have no parent.
std::optional<std::filesystem::path> path_parent(const std::filesystem::path& path);

// The whole path as text for messages.
std::string path_text(const std::filesystem::path& path);

// The name by which messages, job items and checksum lines show a file: its file name, or the
// whole path when it has none.
std::string display_name(const std::filesystem::path& path);

}  // namespace tovik
