// The files a command line names: every argument after the program's own path that names an
// existing regular file, links followed, in order. Folders, names that do not exist and
// arguments that are not valid UTF-8 (they could not travel to the page as text, and one such
// name would otherwise cost the whole list) are dropped silently.
//
// A relative argument is resolved in the folder the command line was typed in: for a second
// start that is the second process's working folder, handed over with its arguments, not the
// running copy's. Kept paths are absolute. Blocking file-system reads; safe on any thread.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tovik {

std::vector<std::filesystem::path> file_arguments(std::span<const std::string> arguments,
                                                  const std::filesystem::path& working_folder);

}  // namespace tovik
