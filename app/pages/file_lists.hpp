// The clipboard forms of a list of files. Pure functions, safe on any thread.
//
// Linux file managers paste `text/uri-list` (one file URI a line, each ended by CR LF) and
// `x-special/gnome-copied-files` ("copy", then one URI a line).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// "file://" and the absolute path with every byte outside the unreserved set and "/"
// percent-encoded (upper-case hex), so any name, valid UTF-8 or not, survives.
std::string file_uri(const std::filesystem::path& path);

std::string uri_list_text(const std::vector<std::filesystem::path>& files);

// The local files a `text/uri-list` names, in order. Lines may end in CR LF or LF; comments
// ("#"), blank lines, URIs of other schemes or hosts and names that are not valid UTF-8 (which
// cannot travel to the page) drop out.
std::vector<std::filesystem::path> uri_list_paths(std::string_view text);
std::string gnome_copied_files_text(const std::vector<std::filesystem::path>& files);

}  // namespace tovik
