// Any bytes as a caption file, by either syntax: parsing never fails, both writers take every
// cue, and what they write parses back to as many cues, with SRT written again to the letter.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/media/captions.hpp"
#include "core/text/text_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = tovik::decode_text(bytes);
  std::vector<tovik::Cue> cues = tovik::parse_captions(text);
  std::string srt = tovik::write_srt(cues);
  std::string vtt = tovik::write_vtt(cues);
  std::vector<tovik::Cue> from_srt = tovik::parse_captions(srt);
  if (from_srt.size() != cues.size() ||
      tovik::parse_captions(vtt, tovik::CaptionSyntax::webvtt).size() != cues.size()) {
    std::abort();
  }
  // Read as WebVTT, a text gives at least the cues SRT's rule finds, and its WebVTT reads back.
  std::vector<tovik::Cue> webvtt_cues = tovik::parse_captions(text, tovik::CaptionSyntax::webvtt);
  if (webvtt_cues.size() < cues.size() ||
      tovik::parse_captions(tovik::write_vtt(webvtt_cues), tovik::CaptionSyntax::webvtt).size() !=
          webvtt_cues.size()) {
    std::abort();
  }
  // Past about 1e11 seconds a double no longer keeps every millisecond of the written time.
  bool exact_times = true;
  for (const tovik::Cue& cue : cues) {
    exact_times = exact_times && !(std::fabs(cue.start) > 1e11) && !(std::fabs(cue.end) > 1e11);
  }
  if (exact_times && tovik::write_srt(from_srt) != srt) std::abort();
  return 0;
}
