// Captions: converting caption files between SRT, WebVTT and plain text.
//
// One small parser reads both SRT and WebVTT into a list of cues, in the order of the source; two
// writers make SRT and WebVTT of them, and plain text keeps only the cues' words. Times are taken
// as they are read: nothing checks that a cue ends after it starts, and nothing is sorted or
// merged. Every output uses single line feeds. The functions share no state and are safe on any
// thread; `convert_captions` touches only the two files it is given.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/formats/format_table.hpp"

namespace tovik {

// One caption.
struct Cue {
  // The caption's lines joined with line feeds; may be empty.
  std::string text;
  // Seconds.
  double start = 0;
  double end = 0;

  friend bool operator==(const Cue&, const Cue&) = default;
};

// Which rules end a cue's text: in SRT only an empty line does, so a line holding "-->" inside
// a cue is text; in WebVTT, whose cue text never holds "-->", such a line starts the next cue.
enum class CaptionSyntax { srt, webvtt };

// The cues of an SRT or WebVTT text. A block (text between empty lines) gives a cue when its
// first line holding "-->" has a time on both sides; its text is the non-empty lines after that
// one (in WebVTT up to the next line holding "-->", which starts a cue the same way). Blocks
// without such a line (numbers, the WEBVTT header, notes, styles) give nothing.
std::vector<Cue> parse_captions(std::string_view text, CaptionSyntax syntax = CaptionSyntax::srt);

// Seconds from "M:S" or "H:M:S", each part a decimal number, with "," or "." before the
// fraction ("00:00:01,000", "01:02:03.500", "02:03.5"); nothing when `text` is not such a time.
std::optional<double> parse_caption_time(std::string_view text);

// Numbered cues with "HH:MM:SS,mmm" times, one empty line between them; empty for no cues.
std::string write_srt(const std::vector<Cue>& cues);

// The "WEBVTT" header and cues with "HH:MM:SS.mmm" times. WebVTT forbids "-->" inside a cue's
// text, so it is written there as "--&gt;", which players show as "-->".
std::string write_vtt(const std::vector<Cue>& cues);

// Reads the caption file at `source` (WebVTT when its name ends in .vtt or its text begins with
// "WEBVTT", else SRT) and writes it at `output` as `target` (srt, vtt or txt), as a new file that
// never replaces anything there (through an OutputFile), and gives the name it was published
// under (write_text_file). Fails with "No subtitles were found in {name}." when the source has no
// cue, with "Unsupported subtitle target." for any other target, and with the read or write
// failure otherwise; nothing is written on a failure. The work is short and reports no progress;
// the context's token is tested before the file is read and before it is written (then
// CoreError::cancelled()).
Result<std::filesystem::path> convert_captions(const std::filesystem::path& source, Format target,
                                               const std::filesystem::path& output,
                                               const TaskContext& context);

}  // namespace tovik
