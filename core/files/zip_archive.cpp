#include "core/files/zip_archive.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "core/base/output_file.hpp"
#include "core/files/internal/archive_sink.hpp"
#include "core/files/internal/entry_names.hpp"
#include "core/files/internal/file_io.hpp"
#include "core/files/internal/parallel_packer.hpp"
#include "core/files/internal/zip_writer.hpp"

namespace tovik {

namespace fs = std::filesystem;
using files_internal::PathKind;

namespace {

// Fails before anything is written when a file already present is too large for an entry or
// there are more files than entries. It stops at the first path it cannot look at, which the
// packing then reports in its turn.
Result<void> check_limits(std::span<const fs::path> paths, const ZipLimits& limits) {
  size_t files = 0;
  for (const auto& path : paths) {
    auto info = files_internal::path_info(path);
    if (!info) break;
    if (info->kind != PathKind::file) continue;
    if (info->size > limits.entry_bytes) return fail(files_internal::entry_too_large(path));
    if (++files > limits.entries) return fail(files_internal::too_many_entries());
  }
  return {};
}

Result<void> write_archive(std::span<const fs::path> paths, const fs::path& archive, int fd,
                           const TaskContext& context, const ZipLimits& limits) {
  files_internal::ArchiveSink sink(fd, limits.archive_bytes);
  files_internal::ZipWriter writer(archive, sink);
  auto opened = writer.open();
  if (!opened) return opened;

  // What the paths hold, up to the first one that ends the archive; the entries before it are
  // still written first, as packing them one by one would have.
  files_internal::EntryNames names;
  std::vector<files_internal::PlannedEntry> entries;
  std::optional<CoreError> stopped;
  for (size_t k = 1; k <= paths.size(); ++k) {
    const fs::path& path = paths[k - 1];
    if (context.cancelled()) {
      stopped = CoreError::cancelled();
      break;
    }
    auto info = files_internal::path_info(path);
    if (!info) {
      stopped = std::move(info).error();
      break;
    }
    if (info->kind != PathKind::file) continue;
    if (entries.size() == limits.entries) {
      stopped = files_internal::too_many_entries();
      break;
    }
    entries.push_back({&path, names.take(path), info->size, k});
  }

  auto packed = files_internal::pack_entries(writer, entries, context, limits,
                                             static_cast<double>(paths.size()));
  if (!packed) return packed;
  if (stopped) return fail(std::move(*stopped));
  return writer.finish();
}

}  // namespace

Result<fs::path> zip_files(std::span<const fs::path> paths, const fs::path& archive,
                           const TaskContext& context, const ZipLimits& limits) {
  auto fits = check_limits(paths, limits);
  if (!fits) return fail(std::move(fits).error());
  auto file = OutputFile::create(archive);
  if (!file) return fail(std::move(file).error());
  auto written = write_archive(paths, archive, file->fd(), context, limits);
  if (!written) return fail(std::move(written).error());
  return file->publish();
}

}  // namespace tovik
