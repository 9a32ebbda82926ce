// How results reach their names: the hidden temporary names they are written under, making them
// durable before they are published, the name a result takes when another copy of the program
// published one under its reserved name first, and sweeping the temporaries a killed run left.
//
// A temporary is named ".tovik-{pid}-{16 hex digits}.part", followed for a file by the
// destination's extension (so a program that picks its output format by the extension still
// picks the right one). The pid is that of the writing process, so that a later run can tell a
// temporary whose writer is gone from one another copy of the program is still writing.
//
// Every function here is safe to call from any thread.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "core/base/result.hpp"

namespace tovik {

// A new temporary name (no folder) for a result to be published at `destination`; distinct on
// every call and between processes.
std::string temporary_name(const std::filesystem::path& destination);

// True for a name this program gives its temporaries, by the pattern above or by the pattern of
// earlier versions (".tovik-{16 hex digits}.part...", which carries no pid).
bool is_temporary_name(std::string_view name);

// Removes from `folder` the temporaries (files, and folders with their contents) that an earlier
// run left, whatever their age, once nothing uses them: nobody holds a hideout's lock
// (internal/hideout.hpp), and the process its name carries has ended, or the process that now
// has that pid started after the temporary was made, so the pid was given again. One that
// another run may still be writing (its pid names a process as old as it, or its lock cannot be
// tested) goes only once unchanged for twelve hours, or for one hour when its pid names no
// process (a copy of the program in another pid namespace looks gone). Only this user's entries
// named as ours go, never this process's own, nothing behind a link, nothing another user made,
// nothing beyond `folder` itself (reached through its descriptor while it is held,
// held_folders.hpp). Best effort: never fails, reports nothing.
void sweep_stale_temporaries(const std::filesystem::path& folder);

// What a sweep knows of one temporary, and the rule above for it. `lock`: whether a live process
// holds it (`unknown` on a file system without locks). `writer`: the process its name carries,
// none for an earlier version's name; when that pid runs, `writer_started` says when that
// process started, if the system says. `made`: when the file system says the temporary was
// born, else its last status change, which is never earlier. `changed`: its last change (for a
// folder, that of its newest entry).
enum class TemporaryLock { free, held, unknown };
enum class TemporaryWriter { unnamed, gone, running };
struct TemporaryState {
  TemporaryLock lock = TemporaryLock::unknown;
  TemporaryWriter writer = TemporaryWriter::unnamed;
  std::optional<std::time_t> writer_started;
  std::time_t made = 0;
  std::time_t changed = 0;
};
bool is_stale_temporary(const TemporaryState& temporary, std::time_t now);

// Flushes the file open as `fd` to the disk. An Io error when that fails (the data may be lost);
// a file system that cannot flush at all (EINVAL) keeps the data as well as it can anyway.
Result<void> flush_fd(int fd);
// Flushes the entries of the folder open as `fd` (a rename or a new name in it) to the disk;
// best effort, since some file systems cannot flush a folder and what was renamed stays renamed.
void flush_folder_fd(int fd);

// The path that reaches what this process holds open as `fd` (`/proc/{pid}/fd/{fd}`), for this
// process and for the programs it starts alike, whatever has become of the name it was opened
// by. OutputFile and StagedFolder hand out such paths for their hidden folders, HeldFile for the
// sources it holds (held_sources.hpp).
std::filesystem::path descriptor_path(int fd);
// True for a path inside a folder reached through a descriptor of this process: a result being
// written into a StagedFolder, which makes the whole folder durable at once when it publishes.
bool is_inside_staged_folder(const std::filesystem::path& path);
// A path that descriptor_path gave, taken apart: the descriptor and what follows it (empty for
// the folder itself), so that it can be reached from the descriptor without a walk through
// /proc. Nothing for any other path.
struct DescriptorPath {
  int fd = -1;
  std::filesystem::path rest;
};
std::optional<DescriptorPath> split_descriptor_path(const std::filesystem::path& path);

// Gives `file` (a file or a folder) its name `destination` unless something is there: renameat2
// with RENAME_NOREPLACE; where the file system lacks the flag, a hard link and an unlink for a
// file, a rename after a test for a folder. `use_rename` false goes straight to the fallback
// (for tests of it).
Result<void> rename_no_replace(const std::filesystem::path& file,
                               const std::filesystem::path& destination, bool use_rename = true);
// The same between the folders open as `from_folder` and `to_folder` (AT_FDCWD for the current
// one), the names taken in those folders.
Result<void> rename_no_replace_at(int from_folder, const std::filesystem::path& name, int to_folder,
                                  const std::filesystem::path& destination, bool use_rename = true);

// When a result's reserved name is taken by the time it is published (another copy of the
// program, which the reservations of this process cannot see, published there first), the result
// takes the next free name instead. The handler gives, for the taken name, the next name to try,
// reserved for the caller; or an empty path when it has none (the name was not reserved by this
// process), and then publishing fails with EEXIST as before. The reservation set installs it.
using TakenNameHandler = std::filesystem::path (*)(const std::filesystem::path& taken);
void set_taken_name_handler(TakenNameHandler handler);

// Publishes `file` at `destination` by rename_no_replace, taking the handler's names while the
// name in hand is taken; gives the name it was published under. Fails as rename_no_replace does.
Result<std::filesystem::path> publish_under_free_name(const std::filesystem::path& file,
                                                      const std::filesystem::path& destination);
// The same for `name` inside the folder open as `from_folder`, published into the folder open as
// `to_folder`, which is the folder of `destination` (the handler's names are in it too).
Result<std::filesystem::path> publish_under_free_name_at(int from_folder, const std::string& name,
                                                         int to_folder,
                                                         const std::filesystem::path& destination);

// A result is made no more readable than its sources: the permission bits the result reserved as
// `reserved` may have at most are those all of its sources allow. `limit_result_mode` narrows
// them to `allowed` (each call narrows further); `result_mode_limit` gives them (0777 when no
// source was named), and OutputFile and StagedFolder create the result within them, the umask
// applying as always. A published result forgets its limit.
void limit_result_mode(const std::filesystem::path& reserved, mode_t allowed);
mode_t result_mode_limit(const std::filesystem::path& reserved);
void forget_result_mode(const std::filesystem::path& reserved);

}  // namespace tovik
