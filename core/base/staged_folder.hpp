// StagedFolder: a result that is a folder of files (a movie's frames, a PDF's pages, the parts of
// a split), built out of sight and then published whole under its reserved name.
//
// `create` makes a new, empty folder with a hidden temporary name (publishing.hpp) inside a
// hideout (internal/hideout.hpp: a folder of this user's alone beside the destination, held
// open by its descriptor); `temporary_path()` reaches it through that descriptor, so what
// another user does to names in the destination's folder never leads a write elsewhere. The
// engine writes the folder's files there; `publish` makes them all durable in one wait (one sync
// of the file system holding them, not one a file), then moves the folder out of the hideout to
// its reserved name with a rename that never replaces anything, taking the next free name of its
// reservation when another copy of the program published one there first. So a kill or a power
// cut never leaves a half-made folder under a finished folder's name, the folder published is
// always the one this object made, and a StagedFolder that goes away unpublished removes its
// temporary folder with everything in it. The folder and its files end within what the result's
// sources allow (`result_mode_limit`, publishing.hpp).
//
// A StagedFolder belongs to one thread at a time; distinct ones are independent.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/base/result.hpp"

namespace tovik {

namespace base_internal {
class Hideout;
}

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
  // Where the folder's files go until then, through the hideout's descriptor: good for this
  // process and for the programs it starts while this object lives.
  const std::filesystem::path& temporary_path() const { return temporary_; }

  // Where `inside`, a path in the temporary folder, is once the folder is published (`inside`
  // unchanged when it is not in the temporary folder).
  std::filesystem::path published(const std::filesystem::path& inside) const;

  // Flushes every file of the folder and the folder itself, gives it its reserved name (or the
  // next free one), and gives the name it took (`destination()` from then on; `published` maps
  // the paths inside to it). On any failure the temporary folder is removed with its contents
  // and nothing is at the reserved name that was not there before.
  Result<std::filesystem::path> publish();

  // Removes the temporary folder with its contents now.
  void discard();

 private:
  StagedFolder(std::filesystem::path destination, std::unique_ptr<base_internal::Hideout> hideout,
               std::string name, int fd);
  void close_folder();

  std::filesystem::path destination_;
  std::unique_ptr<base_internal::Hideout> hideout_;
  std::string name_;  // the folder's name in the hideout
  int fd_ = -1;       // the folder, open
  std::filesystem::path temporary_;
  bool pending_ = false;  // the temporary folder exists and is this object's to remove
};

}  // namespace tovik
