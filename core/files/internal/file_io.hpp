// The few file-system calls the file tools make beside core/base's InputFile and OutputFile, kept
// in one place so that another platform can supply its own. All are safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include <sys/types.h>

#include "core/base/result.hpp"

namespace tovik::files_internal {

// What a path is and its size, links followed (what its hold found, while it is held); an Io error
// naming the file when its metadata cannot be read.
enum class PathKind { file, folder, other };
struct PathInfo {
  PathKind kind;
  uint64_t size;
};
Result<PathInfo> path_info(const std::filesystem::path& path);

// Writes all bytes at `offset`, retrying short writes. The descriptor has no name here, so the
// caller names the file in a failure.
Result<void> write_all_at(int fd, const void* data, size_t size, uint64_t offset);

// The text after the last "." of the file name, as copies and archive entries keep it: empty
// when the name has no "." or starts with its only one, and when it is not valid UTF-8.
std::string extension_text(const std::filesystem::path& path);

}  // namespace tovik::files_internal
