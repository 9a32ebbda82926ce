// The POSIX implementation of Platform, and the search-folder rule it uses.
//
// Children are started with fork and exec: no shell, standard input from /dev/null, every pipe
// close-on-exec (so a child started at the same moment on another thread cannot inherit this
// one's pipes) and no other descriptor of ours passed on. Each child gets its own process group,
// so a cancel kills whatever it started too, and is killed by the system when the thread that
// started it ends (which that thread does only after the child's end, or with the process).
// Safe for concurrent use.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/external/platform.hpp"

namespace tovik::external_internal {

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The folders searched for programs: the absolute entries of PATH in order (empty and relative
// entries would make the answer depend on the current folder, so they are passed over), then the
// per-user and system install folders. Duplicates are kept.
std::vector<std::filesystem::path> posix_program_folders(const EnvironmentLookup& environment);

class PosixPlatform final : public Platform {
 public:
  std::string program_file_name(std::string_view name) const override;
  std::vector<std::filesystem::path> program_folders() const override;
  bool is_program_file(const std::filesystem::path& path) const override;
  Expected<ChildExit, ChildFailure> run_child(const std::filesystem::path& program,
                                              std::span<const std::string> args,
                                              const std::stop_token& token, ChildOutputSink& sink,
                                              const ChildLimits& limits) override;
};

}  // namespace tovik::external_internal
