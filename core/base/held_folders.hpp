// Held folders: every folder a piece of work writes its results into, found once by its name and
// from then on reached only through the descriptor that found it.
//
// Another user who may write to the folder holding a results' folder can exchange that folder's
// name with a link to one of the user's own folders at any moment. Every step that found the
// folder by its name again (reserving a name, making the hidden temporary, publishing, telling
// the user where the result is) could then meet another folder than the one before: a result
// written among the user's files, a name reported where no file is. So a piece of work holds the
// folders its results go to (`FolderHold`) when it holds its sources (held_sources.hpp): each is
// opened once, with O_PATH and O_DIRECTORY, a link at its name followed once (by reading that
// link's text, so the name reported says where the folder was found), and every later step goes
// through that descriptor: reservations key the folder by its identity (device and inode) and
// test names with fstatat, hideouts are made with mkdirat inside it, results are published into
// it with renameat2, and a published result is named by `HeldFolder::name()` joined with the
// name it took. A folder that could not be found stays held as that failure.
//
// A source's own folder is held before the source, and the source is found inside it, so a
// result beside its source always lands in the folder the source was read from.
//
// Everything here is safe to call from any thread. Two items holding one name share one hold.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "core/base/result.hpp"

namespace tovik {

// One folder found by its name and held by an O_PATH descriptor.
class HeldFolder {
 public:
  // Opens `folder` ("" for the current folder), a link at its name followed once, as a folder.
  // Fails with the Io error of the call that failed.
  static Result<HeldFolder> find(const std::filesystem::path& folder);

  HeldFolder(HeldFolder&& other) noexcept;
  HeldFolder& operator=(HeldFolder&& other) noexcept;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  ~HeldFolder();

  int fd() const { return fd_; }
  const struct stat& status() const { return status_; }
  // The name results in the folder are reported under: the name it was found by, or, when that
  // name was a link, the link's text (resolved beside the link when relative).
  const std::filesystem::path& name() const { return name_; }

 private:
  HeldFolder() = default;
  int fd_ = -1;
  struct stat status_ {};
  std::filesystem::path name_;
};

// Holds `folders` for as long as it lives. Names that cannot be found are held as that failure.
class FolderHold {
 public:
  explicit FolderHold(std::span<const std::filesystem::path> folders);
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;
  ~FolderHold();

 private:
  std::vector<std::string> held_;
};

// What `folder` is held as while some FolderHold holds it: the folder (kept open while this
// lives), or the system's code for why it could not be found. Nothing when the name is not held.
// A name with trailing separators is the same name without them.
struct HeldFolderState {
  std::shared_ptr<const HeldFolder> folder;
  int error = 0;
};
std::optional<HeldFolderState> held_folder_state(const std::filesystem::path& folder);

// The held folder named `folder`; null when it is not held or could not be found.
std::shared_ptr<const HeldFolder> held_folder(const std::filesystem::path& folder);

// The folder results beside `source` go to, as its path spells it: "" for a bare file name (the
// current folder), "." for a path with no parent.
std::filesystem::path source_folder(const std::filesystem::path& source);

// Where the result `published` in the folder `folder` (the name it was reserved in) is to be
// reported: its name in the held folder's reported name; `published` itself when `folder` is not
// held.
std::filesystem::path reported_name(const std::filesystem::path& folder,
                                    const std::filesystem::path& published);

// Whether anything (a link included) is at `path`, a result's name as reserved or as reported:
// looked up inside the descriptor of the held folder it names, by the name when none is held.
bool entry_exists(const std::filesystem::path& path);

}  // namespace tovik
