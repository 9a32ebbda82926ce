// The parallel packer: the entries of one archive deflated on the context's executor, as many at
// once as it offers and the work deserves, and written in list order as they finish, so that the
// archive holds the bytes of a run on one thread.
//
// Entries up to 8 MiB are deflated apart into memory, on any thread, and written whole in their
// turn; larger ones wait for their turn and are then streamed block by block. Whoever finishes
// the entry next in line writes it and every finished one after it, one thread at a time, so the
// ZIP writer and the progress callback are never entered at once, and progress comes in the
// order a run on one thread gives. An entry waits to start while those deflating or waiting to
// be written hold 64 MiB, unless it is next in line: the memory bound of a run.
//
// A failure keeps every later entry from being written and stops those still deflating; the
// entries before it carry on, so the failure reported is the first in list order, named after
// its file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/files/internal/zip_writer.hpp"
#include "core/files/zip_archive.hpp"

namespace tovik::files_internal {

// A file that gets an entry, in list order: its name, its size when it was looked at, and k,
// the number of paths examined up to it (skipped ones included) for progress.
struct PlannedEntry {
  const std::filesystem::path* path;
  std::string name;
  uint64_t size;
  size_t k;
};

// Writes `entries` through `writer`, entry k's progress running from (k-1)/n to k/n.
Result<void> pack_entries(ZipWriter& writer, std::span<const PlannedEntry> entries,
                          const TaskContext& context, const ZipLimits& limits, double n);

}  // namespace tovik::files_internal
