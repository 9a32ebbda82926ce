#include "core/formats/conversion_targets.hpp"

#include <algorithm>

namespace tovik {

namespace {

using F = Format;

constexpr F kPictureBase[] = {F::jpg, F::png, F::heic, F::webp, F::avif, F::tiff,
                              F::bmp, F::gif, F::ico,  F::pdf,  F::txt};
constexpr F kGifBase[] = {F::jpg, F::png, F::heic, F::webp, F::avif, F::tiff, F::bmp,
                          F::gif, F::ico, F::pdf,  F::txt,  F::mp4,  F::webm, F::mov};
constexpr F kSoundBase[] = {F::mp3, F::m4a, F::wav, F::flac, F::ogg, F::opus, F::aiff, F::wma};
constexpr F kMovieBase[] = {F::mp4, F::mov, F::mkv, F::webm, F::avi,
                            F::wmv, F::gif, F::mp3, F::m4a,  F::wav};
constexpr F kPdfBase[] = {F::txt, F::docx, F::rtf, F::html, F::md, F::png, F::jpg};
constexpr F kDocxBase[] = {F::pdf, F::txt, F::rtf, F::html, F::md};
constexpr F kRtfBase[] = {F::pdf, F::docx, F::txt, F::html, F::md};
constexpr F kTxtBase[] = {F::pdf, F::docx, F::rtf, F::html, F::png, F::jpg};
constexpr F kMdBase[] = {F::html, F::pdf, F::docx, F::rtf, F::txt};
constexpr F kHtmlBase[] = {F::pdf, F::docx, F::rtf, F::txt, F::md};
constexpr F kCaptionBase[] = {F::srt, F::vtt, F::txt};

std::span<const Format> base_list(Format source) {
  switch (source) {
    case F::gif:
      return kGifBase;
    case F::pdf:
      return kPdfBase;
    case F::docx:
      return kDocxBase;
    case F::rtf:
      return kRtfBase;
    case F::txt:
      return kTxtBase;
    case F::md:
      return kMdBase;
    case F::html:
      return kHtmlBase;
    default:
      break;
  }
  switch (format_family(source)) {
    case Family::picture:
      return kPictureBase;
    case Family::sound:
      return kSoundBase;
    case Family::movie:
      return kMovieBase;
    case Family::caption:
      return kCaptionBase;
    case Family::page:
      break;
  }
  return {};
}

}  // namespace

std::vector<Format> conversion_targets(Format source) {
  std::vector<Format> targets;
  for (Format f : base_list(source)) {
    if (f != source) targets.push_back(f);
  }
  return targets;
}

std::vector<Format> common_targets(std::span<const Format> selection) {
  if (selection.empty()) return {};
  std::vector<Format> result = conversion_targets(selection.front());
  for (Format other : selection.subspan(1)) {
    std::vector<Format> allowed = conversion_targets(other);
    std::erase_if(result, [&](Format f) {
      return std::find(allowed.begin(), allowed.end(), f) == allowed.end();
    });
  }
  return result;
}

}  // namespace tovik
