// Any bytes as a caption file: parsing never fails, both writers take every cue, and what they
// write parses back to as many cues, with SRT written again to the letter.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/media/captions.hpp"
#include "core/text/text_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<tovik::Cue> cues = tovik::parse_captions(tovik::decode_text(bytes));
  std::string srt = tovik::write_srt(cues);
  std::string vtt = tovik::write_vtt(cues);
  std::vector<tovik::Cue> from_srt = tovik::parse_captions(srt);
  if (from_srt.size() != cues.size() || tovik::parse_captions(vtt).size() != cues.size()) {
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
