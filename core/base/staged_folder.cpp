#include "core/base/staged_folder.hpp"

#include <cerrno>
#include <system_error>
#include <utility>

#include <sys/stat.h>

#include "core/base/paths.hpp"
#include "core/base/publishing.hpp"

namespace tovik {

namespace fs = std::filesystem;

StagedFolder::StagedFolder(fs::path destination, fs::path temporary)
    : destination_(std::move(destination)), temporary_(std::move(temporary)), pending_(true) {}

Result<StagedFolder> StagedFolder::create(fs::path destination) {
  if (!destination.has_filename()) {
    return fail(CoreError::io(std::make_error_code(std::errc::is_a_directory),
                              FileStep::create_folder, display_name(destination)));
  }
  const fs::path parent = destination.parent_path();
  // Another process may have taken a name in the meantime; a few tries find a free one.
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path temporary = parent / temporary_name(fs::path());
    if (::mkdir(temporary.c_str(), 0777) == 0) {
      return StagedFolder(std::move(destination), std::move(temporary));
    }
    if (errno != EEXIST && errno != EINTR) {
      return fail(CoreError::last_io(FileStep::create_folder, display_name(destination)));
    }
  }
  return fail(CoreError::io(std::make_error_code(std::errc::file_exists), FileStep::create_folder,
                            display_name(destination)));
}

StagedFolder::StagedFolder(StagedFolder&& other) noexcept
    : destination_(std::move(other.destination_)),
      temporary_(std::move(other.temporary_)),
      pending_(std::exchange(other.pending_, false)) {}

StagedFolder& StagedFolder::operator=(StagedFolder&& other) noexcept {
  if (this != &other) {
    discard();
    destination_ = std::move(other.destination_);
    temporary_ = std::move(other.temporary_);
    pending_ = std::exchange(other.pending_, false);
  }
  return *this;
}

StagedFolder::~StagedFolder() {
  discard();
}

void StagedFolder::discard() {
  if (pending_) {
    std::error_code ignored;
    fs::remove_all(temporary_, ignored);
  }
  pending_ = false;
}

fs::path StagedFolder::published(const fs::path& inside) const {
  const fs::path relative = inside.lexically_relative(temporary_);
  if (relative.empty() || *relative.begin() == "..") return inside;
  if (relative == ".") return destination_;
  return destination_ / relative;
}

Result<void> StagedFolder::publish() {
  const auto failed = [&](CoreError error) {
    discard();
    return fail(std::move(error).about(FileStep::write, display_name(destination_)));
  };
  if (!pending_) {
    return failed(CoreError::io(std::make_error_code(std::errc::bad_file_descriptor)));
  }
  // Files written by a program of their own (ffmpeg's frames) were never flushed; those written
  // through an OutputFile were, and cost little the second time.
  std::error_code error;
  for (fs::directory_iterator entry(temporary_, error), end; !error && entry != end;
       entry.increment(error)) {
    if (!entry->is_regular_file(error)) continue;
    Result<void> flushed = flush_file(entry->path());
    if (!flushed) return failed(std::move(flushed).error());
  }
  if (error) return failed(CoreError::io(error));
  flush_folder(temporary_);
  Result<fs::path> named = publish_under_free_name(temporary_, destination_);
  if (!named) return failed(std::move(named).error());
  pending_ = false;
  destination_ = std::move(*named);
  flush_folder(destination_.parent_path());
  return {};
}

}  // namespace tovik
