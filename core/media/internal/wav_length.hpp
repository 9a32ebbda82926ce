// The length of a WAV file as its header states it, so that converting one reports progress
// from ffmpeg's first line without a probe beside the run. Safe on any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tovik::media_internal {

// The seconds of sound in the WAV file at `file` (RIFF "WAVE" with a "fmt " chunk before its
// "data" chunk, both within the first 64 KiB): the data's bytes, as far as the file holds them,
// over the stated bytes per second. Nothing for any other file, for a compressed encoding (whose
// byte rate is only an average), a stated rate of zero, a data size a streaming writer left
// unset (0 or 0xFFFFFFFF), or a file that cannot be read; the caller then learns the length
// another way.
std::optional<double> wav_length(const std::filesystem::path& file);

// The same, read from the file's first bytes `head` and its whole size in bytes.
std::optional<double> wav_length_from_header(std::string_view head, uint64_t file_size);

}  // namespace tovik::media_internal
