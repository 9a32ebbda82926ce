// A private folder for the files one operation hands to another program: made new in the
// system's temporary folder, named ".tmp" and six random letters and digits, readable by this
// user alone, and removed with everything in it when the holder goes (a failure to remove it is
// ignored). Belongs to one thread.
#pragma once

#include <filesystem>

#include "core/base/result.hpp"

namespace tovik {

class PrivateFolder {
 public:
  // Fails with Io when the folder cannot be made.
  static Result<PrivateFolder> create();

  PrivateFolder(PrivateFolder&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
  }
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  ~PrivateFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace tovik
