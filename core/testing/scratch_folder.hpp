// ScratchFolder: a fresh, empty folder for one test, removed with everything in it at the end.
//
// Test support only: the test-support library is built with the tests and linked into nothing
// else. Names reserved by one test stay reserved for the whole test process, so every test works
// in a folder of its own. Not shared between threads while it is being filled. Failures to make
// the folder or write a file throw, which fails the test that met them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace tovik::testing {

// A mebibyte, to size the files tests write.
inline constexpr size_t kMiB = 1024 * 1024;

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Writes `contents` to the file `name` (parent folders made as needed), executable or not,
  // and gives its path.
  std::filesystem::path write(const std::filesystem::path& name, std::string_view contents,
                              bool executable = false) const;

  // Makes the folder `name` (parent folders as needed) and gives its path.
  std::filesystem::path make_folder(const std::filesystem::path& name) const;

 private:
  std::filesystem::path path_;
};

// The names of what a folder holds, to show what a step left behind.
std::set<std::string> names_in(const std::filesystem::path& folder);

}  // namespace tovik::testing
