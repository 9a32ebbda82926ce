// Whether a file handed to ffmpeg or ffprobe is a movie or sound container, and the walls that
// keep those programs to that one file.
//
// ffmpeg takes whatever its probe recognises: a text playlist, a concatenation list or an image
// sequence is a valid "movie" to it, and reading one opens the files it names, anywhere the user
// can read (another user's playlist named "clip.mp4" listing "../.ssh/id_rsa" or a named pipe).
// So a file is read only when its first bytes are those of a container of the table's movie and
// sound formats (or a GIF, which converts to movies), and every input is opened with ffmpeg's own
// lists of the demuxers and protocols it may use, which also hold for a file swapped after it was
// looked at. Pure apart from reading the file's head; safe on any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace tovik {

// The demuxers of the table's movie and sound formats and of GIF, by ffmpeg's names: none of them
// opens another file.
inline constexpr std::string_view kMediaDemuxers =
    "mov,matroska,avi,asf,wav,mp3,aac,flac,ogg,aiff,gif";

// What comes before "-i" and the path of every file ffmpeg or ffprobe reads: only the demuxers
// above, and only the file protocol (and, to read part of that file, the subfile protocol over
// it: media_input_args_before_tags).
inline constexpr std::string_view kMediaInputOptions[] = {"-format_whitelist", kMediaDemuxers,
                                                          "-protocol_whitelist", "file"};

// Whether the head of a file's content is that of a movie or sound container (or a GIF): the
// ISO base media boxes, Matroska and WebM, AVI, ASF, WAV, AIFF, Ogg, FLAC, and MPEG audio or ADTS
// frames, after any ID3v2 tags. `head` is the start of the file, or of what follows its tags.
bool is_media_container(std::string_view head);

// Which sentence refuses a file that is no movie or sound container: the one its road gives a
// file the programs cannot read, so the refusal reads as it would had the file reached them.
enum class MediaRefusal {
  // The probe's, on every road that probes first (conversion, inspect, the movie and sound
  // tools): "Couldn't read {name} as media.".
  probe,
  // ffmpeg's own refusal, on a road that runs ffmpeg without a probe, as run_ffmpeg words it:
  // "FFmpeg: {path as ffmpeg is given it}: Invalid data found when processing input".
  ffmpeg,
};

// Fails with the sentence of `refusal` when `file` is a regular file whose content is no movie or
// sound container, and with the Io error of InputFile::open, naming the file, when it exists but
// is not a regular file: ffmpeg and ffprobe would wait for good on a named pipe's writer and read
// a device without end. A file that does not exist passes, for the program to report, unless it
// is a held source (held_sources.hpp): what the program reads of one is the file its hold found.
Result<void> check_media_container(const std::filesystem::path& file, MediaRefusal refusal);

}  // namespace tovik
