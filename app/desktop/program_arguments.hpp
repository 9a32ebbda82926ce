// The command line's way past the toolkit. GTK reads options such as --display and
// --g-fatal-warnings from the argument list it is given, and GApplication's own parser takes
// --gapplication-service and may drop a "--"; a file may be named like any of them (a shell glob,
// or a file manager's script, hands such names over as they are). So the toolkit is initialised
// with the program's path alone, and every other argument travels to the first start's handler,
// or to the running copy, marked so that no option parser takes it for an option: each gets
// `kCarriedMark` before it, which `received_arguments` takes off again.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// Anything that does not start with '-' is left alone by every option parser on the way.
inline constexpr std::string_view kCarriedMark = "@";

struct ProgramArguments {
  // What the toolkit is initialised with: the program's path alone.
  std::vector<std::string> toolkit;
  // What GApplication carries to the handler: the program's path, then every argument marked.
  std::vector<std::string> carried;
};

ProgramArguments split_arguments(int argc, const char* const* argv);

// The command line as it was typed, from the carried one: the program's path, then each marked
// argument unmarked. An argument without the mark did not come from `split_arguments` and is
// dropped.
std::vector<std::string> received_arguments(std::span<const std::string> carried);

// A NULL-ended argv over `arguments`, for the C calls; valid while `arguments` is unchanged.
std::vector<char*> argv_of(std::vector<std::string>& arguments);

}  // namespace tovik
