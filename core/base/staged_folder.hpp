// StagedFolder: a result that is a folder of files (a movie's frames, a PDF's pages, the parts of
// a split), built out of sight and then published whole under its reserved name.
//
// `create` makes a new, empty folder with a hidden temporary name (publishing.hpp) beside the
// destination; the engine writes the folder's files there; `publish` flushes them to the disk and
// gives the folder its reserved name with a rename that never replaces anything, taking the next
// free name of its reservation when another copy of the program published one there first. So a
// kill or a power cut never leaves a half-made folder under a finished folder's name, and a
// StagedFolder that goes away unpublished removes its temporary folder with everything in it.
//
// A StagedFolder belongs to one thread at a time; distinct ones are independent.
#pragma once

#include <filesystem>

#include "core/base/result.hpp"

namespace tovik {

class StagedFolder {
 public:
  // A new temporary folder beside `destination`, whose parent folder must exist. Fails with an
  // Io error naming the destination when the folder cannot take one.
  static Result<StagedFolder> create(std::filesystem::path destination);

  StagedFolder(StagedFolder&& other) noexcept;
  StagedFolder& operator=(StagedFolder&& other) noexcept;
  StagedFolder(const StagedFolder&) = delete;
  StagedFolder& operator=(const StagedFolder&) = delete;
  // Removes the temporary folder and its contents unless it was published.
  ~StagedFolder();

  // The reserved name; once published, the name the folder took.
  const std::filesystem::path& destination() const { return destination_; }
  // Where the folder's files go until then.
  const std::filesystem::path& temporary_path() const { return temporary_; }

  // Where `inside`, a path in the temporary folder, is once the folder is published (`inside`
  // unchanged when it is not in the temporary folder).
  std::filesystem::path published(const std::filesystem::path& inside) const;

  // Flushes every file of the folder and the folder itself, and gives it its name. On any
  // failure the temporary folder is removed with its contents and nothing is at the reserved
  // name that was not there before.
  Result<void> publish();

  // Removes the temporary folder with its contents now.
  void discard();

 private:
  StagedFolder(std::filesystem::path destination, std::filesystem::path temporary);

  std::filesystem::path destination_;
  std::filesystem::path temporary_;
  bool pending_ = false;  // the temporary folder exists and is this object's to remove
};

}  // namespace tovik
