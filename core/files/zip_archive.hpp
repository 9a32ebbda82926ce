// The zip tool: packs files into one new ZIP archive (PKWARE APPNOTE layout, no ZIP64).
//
// One entry per plain file, in list order, flat, named by the file's display name; a name that
// repeats gets " 2", " 3" and so on before its extension ("a.txt", "a 2.txt"; "README",
// "README 2."). Every entry is Deflate at level 6. Entries are deflated apart on the context's
// executor, as many at once as it offers and the work deserves, and written in list order as
// they finish, so the archive holds the same bytes as a run on one thread. Memory stays bounded:
// a window of files waits in memory, and a large file is streamed in blocks in its turn. The
// job's token is tested and progress reported block by block; progress comes from whichever
// thread writes, never from two at once, and always in the order a run on one thread gives.
// Folders, pipes, sockets and devices among the inputs are skipped without being opened.
//
// The archive is created new at the path its caller reserved and is never written over anything.
// An archive that classic ZIP cannot represent (a file of 4 GiB or more, an archive reaching
// 4 GiB, more than 65,535 entries) fails with a sentence saying so. Whatever the failure, or a
// cancel, the partial archive is removed: a path given back always holds a complete archive.
// One call owns its archive; calls may run on any threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"

namespace tovik {

// What an archive without ZIP64 records can hold. Tests pass smaller limits.
struct ZipLimits {
  // The largest file one entry can hold (sizes are 32-bit fields; all ones means ZIP64).
  uint64_t entry_bytes = 0xFFFFFFFE;
  // The largest archive, so that every offset fits its 32-bit field.
  uint64_t archive_bytes = 0xFFFFFFFE;
  // The entry count is a 16-bit field.
  size_t entries = 65535;
};

// Writes the archive and gives the name it was published under: `archive`, or the next free name of
// its reservation when another copy of the program published one there first. Progress goes from 0
// to 1 over the paths, skipped ones included, moving within a file as its blocks are packed.
// Failures: Io when the archive cannot be created (something already there included) or written, or
// a path's metadata or file cannot be read; Cancelled; a Message for what classic ZIP cannot hold
// or a fault of the ZIP writer.
Result<std::filesystem::path> zip_files(std::span<const std::filesystem::path> paths,
                                        const std::filesystem::path& archive,
                                        const TaskContext& context, const ZipLimits& limits = {});

}  // namespace tovik
