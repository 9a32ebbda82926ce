// Text files: reading a whole file as UTF-8 text, and writing text as a whole file.
//
// A file that starts with the UTF-16 byte-order mark (FF FE or FE FF) is UTF-16 of that byte
// order; anything else is UTF-8, with or without its byte-order mark, and every ill-formed
// sequence becomes U+FFFD (one for each maximal ill-formed subpart). There is no other
// detection, so the result is always valid UTF-8. Files are read whole into memory.
// Thread-safe: no shared state; concurrent calls on different files are independent.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace tovik {

// The whole file as text. Only regular files are read (a named pipe is refused, never waited
// on) and at most 256 MiB; any failure to read it, a file above that size or memory that cannot
// be had is the Message "Couldn't read {name}.".
Result<std::string> read_text_file(const std::filesystem::path& path);

// The decoding step of `read_text_file`, on bytes already in memory.
std::string decode_text(std::string_view bytes);

// Writes all of `text`, unchanged (no byte-order mark), as a new file at the path through an
// OutputFile: never over anything there, and nothing is left when it fails. Gives the name it was
// published under: `path`, or the next free name of its reservation when another copy of the
// program published there first. A failure is an Io error.
Result<std::filesystem::path> write_text_file(const std::filesystem::path& path,
                                              std::string_view text);

}  // namespace tovik
