// Output folders and output names that never overwrite anything.
//
// Every result is a new file or folder: its folder comes from the user's output setting and the
// source, its name from the source's stem, a word naming the operation, a number when the plain
// name is taken, and the result's extension ("cat resized.png", then "cat resized 2.png").
//
// All names pass through one process-wide set of reserved paths under one lock, held for the
// whole search (existence tests on disk included). So two threads asking at once for the same
// name in the same folder get the plain name and the name numbered 2, and a name handed out once
// is never handed out again in this process, even after its file was removed. Each kind of name
// remembers how far its numbers were found taken, so reserving one name many times costs one
// query per reservation. When another copy of the program publishes under a name this process
// reserved, the result publishing there takes the next name of the same numbering instead
// (publishing.hpp). The first reservation in a folder sweeps the stale temporaries a killed run
// left there. Every function here is safe to call from any thread.
//
// A name that would pass the file system's limit of kMaxOutputNameBytes is shortened rather than
// failed: its stem loses whole UTF-8 characters from its end until the name fits, while the
// operation's word, the number and the extension stay whole ("{cut stem} copy 2.txt").
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/output_settings.hpp"
#include "core/base/result.hpp"
#include "core/base/staged_folder.hpp"
#include "core/base/task_context.hpp"
#include "core/formats/format_table.hpp"

namespace tovik {

// The longest file or folder name, in bytes, that the file systems in use take.
inline constexpr size_t kMaxOutputNameBytes = 255;

// The folder where results for `source` go. Downloads and Desktop are those folders directly
// under HOME (USERPROFILE when HOME is unset); custom is the custom folder exactly as stored. A
// candidate that is not an existing folder falls back to the source's own folder, exactly as the
// source path spells it ("" for a bare file name, so the current folder; "." when the source has
// no parent). While the candidate is held (chosen_output_folders), what its hold found decides,
// and the name is not looked at again. Creates nothing; never fails.
std::filesystem::path output_folder(const OutputSettings& settings,
                                    const std::filesystem::path& source);

// The source's file name without its last extension, as text: "archive.tar.gz" gives
// "archive.tar", ".profile" stays whole, and a path with no file name gives "file". Bytes that
// are not UTF-8 become U+FFFD.
std::string output_stem(const std::filesystem::path& source);

// Reserves a new file path in `folder`: "{stem} {suffix}.{extension}" ("{stem}.{extension}" when
// the suffix is empty), or the first of "... 2.{extension}", "... 3.{extension}" and so on that
// nothing on disk occupies and that was not handed out before. The extension is used as given
// (an empty one still gets its dot). Stem, suffix and extension are single name parts: they must
// not hold "/". A name that would be too long has its stem shortened. In a folder a piece of work
// holds (held_folders.hpp) names are looked up through its descriptor and reserved under its
// identity, whatever its name leads to now. The file is not created; never fails.
std::filesystem::path reserve_output_path(const std::filesystem::path& folder,
                                          std::string_view stem, std::string_view suffix,
                                          std::string_view extension);

// Reserves and creates a new folder in `folder`: `name`, else "{name} 2", "{name} 3" and so on,
// by the same rules as reserve_output_path (`name` is shortened as a stem is). Missing parent
// folders are created too. Fails with an Io error naming the folder when it cannot be created,
// and then reserves nothing.
Result<std::filesystem::path> reserve_output_dir(const std::filesystem::path& folder,
                                                 std::string_view name);

// The folders the output setting may send results to apart from their sources' own (Downloads,
// Desktop, the custom folder), for a piece of work to hold with its sources (held_sources.hpp):
// output_folder then goes by what that hold found.
std::vector<std::filesystem::path> chosen_output_folders(const OutputSettings& settings);

// reserve_output_path in the output folder of the context's settings, named after `source`.
// Pass an empty suffix for a plain conversion and the tool's word otherwise. The result is made no
// more readable than `source` (limit_to_sources).
std::filesystem::path output_path(const TaskContext& context, const std::filesystem::path& source,
                                  std::string_view suffix, std::string_view extension);

// reserve_output_dir in the output folder of the context's settings, named "{stem} {suffix}"
// after `source` ("clip frames"); a name too long loses characters of the stem, never of the
// suffix.
Result<std::filesystem::path> output_dir(const TaskContext& context,
                                         const std::filesystem::path& source,
                                         std::string_view suffix);

// output_dir's folder built out of sight: its name is reserved (by the same rules, missing parent
// folders created) but nothing is made there; the files go into the StagedFolder's temporary
// folder beside it until the caller publishes it whole. Fails with an Io error naming the folder
// that cannot be created. The folder and its files are made no more readable than `source`.
Result<StagedFolder> staged_output_dir(const TaskContext& context,
                                       const std::filesystem::path& source,
                                       std::string_view suffix);

// Narrows the permission bits of the result reserved as `reserved` to what every one of
// `sources` allows (limit_result_to_source, held_sources.hpp): the bits of the descriptor a held
// source is held by, never those of a second look at its name; a source that cannot be found (it
// is gone) narrows nothing, as the writer that reads it then fails anyway.
void limit_to_sources(const std::filesystem::path& reserved,
                      std::span<const std::filesystem::path> sources);

// The entries of a folder listing whose name's extension is the format's id exactly, case
// included ("Frame 0001.png" for png, not "Frame 0001.PNG"), in listing order. The kind of entry
// is not looked at. The listing ends early at an entry that cannot be read. Callers that need an
// order sort the result.
std::vector<std::filesystem::path> outputs_with_extension(
    std::filesystem::directory_iterator listing, Format format);

}  // namespace tovik
