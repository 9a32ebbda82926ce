/*
 * Splits a command line into the toolkit's one-entry list and a marked list, and takes the marks
 * off on the receiving side: `--help` travels as `@--help` and comes back as `--help`.
 */
#include "app/desktop/program_arguments.hpp"

namespace tovik {

ProgramArguments split_arguments(int argc, const char* const* argv) {
  ProgramArguments split;
  // The fallback gives both lists a first entry even when argc is 0.
  const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "tovik";
  split.toolkit.push_back(program);
  split.carried.push_back(program);
  for (int i = 1; i < argc; ++i) {
    split.carried.push_back(std::string(kCarriedMark) + argv[i]);
  }
  return split;
}

std::vector<std::string> received_arguments(std::span<const std::string> carried) {
  std::vector<std::string> arguments;
  if (carried.empty()) return arguments;
  arguments.push_back(carried.front());
  for (const std::string& argument : carried.subspan(1)) {
    // Takes off one mark only: a typed `@marked` travels as `@@marked` and returns as `@marked`,
    // and an empty argument travels as `@`.
    if (argument.starts_with(kCarriedMark))
      arguments.push_back(argument.substr(kCarriedMark.size()));
  }
  return arguments;
}

std::vector<char*> argv_of(std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace tovik
