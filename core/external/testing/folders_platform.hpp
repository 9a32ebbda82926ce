// Test support for code that finds and runs programs: a platform that searches only chosen
// folders (so a test decides whether ffmpeg "is installed"), and the scratch folder of the
// test-support library. Not used by the engine. The platform is as thread-safe as the system's own.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/external/platform.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik::testing {

class FoldersPlatform final : public Platform {
 public:
  explicit FoldersPlatform(std::vector<std::filesystem::path> folders)
      : folders_(std::move(folders)) {}

  std::string program_file_name(std::string_view name) const override {
    return system_platform().program_file_name(name);
  }
  std::vector<std::filesystem::path> program_folders() const override { return folders_; }
  bool is_program_file(const std::filesystem::path& path) const override {
    return system_platform().is_program_file(path);
  }
  Expected<ChildExit, ChildFailure> run_child(const std::filesystem::path& program,
                                              std::span<const std::string> args,
                                              const std::stop_token& token, ChildOutputSink& sink,
                                              const ChildLimits& limits) override {
    return system_platform().run_child(program, args, token, sink, limits);
  }

 private:
  std::vector<std::filesystem::path> folders_;
};

}  // namespace tovik::testing
