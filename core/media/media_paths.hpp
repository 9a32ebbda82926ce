// How a file's path is written into an ffmpeg or ffprobe command line. Safe on any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/media/media_container.hpp"

namespace tovik {

// `file` made absolute, as the bytes the system knows it by; for a held source (held_sources.hpp),
// the path of the descriptor it is held by, so the program reads the file the checks looked at
// whatever has become of its name. An absolute path starts with "/", so a file named "-x.mp4" is
// never read as an option and one named "http:..." or "concat:..." never as a protocol. Fails
// with Io only when the current folder cannot be told.
Result<std::string> media_path_argument(const std::filesystem::path& file);

// The arguments that make `file` an input of ffmpeg or ffprobe, once check_media_container has
// passed it (refusing it with the sentence of `refusal`): the input options of
// media_container.hpp, "-i" and its media_path_argument. Options of the same input (a seek) may
// stand before them.
Result<std::vector<std::string>> media_input_args(const std::filesystem::path& file,
                                                  MediaRefusal refusal = MediaRefusal::probe);

// The same for the sound data of a file made of a bare run of frames (MP3, FLAC), without the tag
// blocks stacked at its end (ID3v1, Lyrics3, APE, an appended ID3v2), which ffmpeg's readers of
// such files would pass on as sound: ffmpeg reads only the bytes before them, through its subfile
// protocol over the same path, allowed for this input alone. When the file ends in no tag, or
// cannot be found, the arguments are media_input_args'. Fails also with the Io error of reading
// the file's end.
Result<std::vector<std::string>> media_input_args_before_tags(const std::filesystem::path& file,
                                                              MediaRefusal refusal);

// The path of the file that an input argument of ffmpeg made here reads: the argument itself, or
// for one that reads part of a file (media_input_args_before_tags), the path of that file.
std::string_view input_argument_file(std::string_view argument);

}  // namespace tovik
