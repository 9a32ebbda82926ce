// The checksum tool: the SHA-256 digest of every chosen file, as lines of text.
//
// Each line is the digest in 64 lower-case hexadecimal digits, two spaces and the file's display
// name; lines are joined by a line feed with none after the last. Files are read in 4 MiB chunks,
// so memory stays bounded whatever their size; the job's token is tested before every read and
// progress is reported once a chunk, over the bytes of all files together. Only plain files are
// read: a folder, pipe or device fails like a file that cannot be opened. Several files are hashed
// at once on the context's executor, each with its own chunk buffer; the text keeps list order.
// The functions hold no state of their own and may run on any thread; the context's callback is
// called from the threads that hash, one at a time, with fractions that never go down.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"

namespace tovik {

// The digest of one file. `done` counts the bytes hashed so far in the whole job and is
// advanced here; progress is done / total (at most 1), and none is reported when total is 0.
// A file that cannot be opened gives "Couldn't read {name}."; a failing read gives its Io error.
Result<std::string> sha256_file(const std::filesystem::path& path, const TaskContext& context,
                                uint64_t& done, uint64_t total);

// The checksum text of the files, in list order; the first failure in list order ends the job
// with no text.
// The total for progress is the sum of the sizes the files have now (0 for one whose size cannot
// be read). An empty list gives the empty text.
Result<std::string> checksum_files(std::span<const std::filesystem::path> paths,
                                   const TaskContext& context);

}  // namespace tovik
