/*
 * Makes a uniquely named folder under the system's temporary directory, fills it on request and
 * deletes the whole tree on destruction.
 */
#include "core/testing/scratch_folder.hpp"

#include <fstream>
#include <stdexcept>
#include <string>

#include <stdlib.h>
#include <sys/stat.h>

namespace tovik::testing {

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tovik-test-XXXXXX").native();
  // mkdtemp replaces the six X characters in place, so `pattern` holds the real path only after
  // this call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // The error_code form reports a failed removal without throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchFolder::write(const std::filesystem::path& name,
                                           std::string_view contents, bool executable) const {
  std::filesystem::path file = path_ / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Closing flushes the buffer, so the check after it also catches a write that fails only then,
  // as on a full disk.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.native());
  // Set explicitly so that the process's umask doesn't decide the mode.
  if (::chmod(file.c_str(), executable ? 0755 : 0644) != 0) {
    throw std::runtime_error("cannot set the permissions of " + file.native());
  }
  return file;
}

std::filesystem::path ScratchFolder::make_folder(const std::filesystem::path& name) const {
  std::filesystem::path folder = path_ / name;
  std::filesystem::create_directories(folder);
  return folder;
}

// Looks one level deep: a file a/b.txt shows up only as "a".
std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace tovik::testing
