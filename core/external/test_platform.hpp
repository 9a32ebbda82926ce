// Test support for code that finds and runs programs: a platform that searches only chosen
// folders (so a test decides whether ffmpeg "is installed"), and a scratch folder that removes
// itself. Not used by the engine. The platform is as thread-safe as the system's own.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>

#include "core/external/platform.hpp"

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
  std::expected<ChildExit, ChildFailure> run_child(const std::filesystem::path& program,
                                                   std::span<const std::string> args,
                                                   const std::stop_token& token,
                                                   ChildOutputSink& sink) override {
    return system_platform().run_child(program, args, token, sink);
  }

 private:
  std::vector<std::filesystem::path> folders_;
};

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovik-test-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `text` to `name` inside the folder (creating folders on the way) and returns its path.
  std::filesystem::path write(const std::filesystem::path& name, std::string_view text,
                              bool executable = false) const {
    auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(text.data(), text.size());
    ::chmod(file.c_str(), executable ? 0755 : 0644);
    return file;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tovik::testing
