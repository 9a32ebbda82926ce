/*
 * Answers what a format can be converted into, and by which engine, from constant tables.
 * base_list picks one table for a source, by the format itself or else by its family, and the
 * public functions filter it. Tables shared by a family list its members too, so dropping the
 * source is left to those functions. Table order is the order callers get.
 */
#include "core/formats/conversion_targets.hpp"

#include <algorithm>

namespace tovik {

namespace {

using F = Format;
using E = Engine;

constexpr Route kPictureBase[] = {
    {F::jpg, E::picture},        {F::png, E::picture},  {F::heic, E::picture},
    {F::webp, E::picture},       {F::avif, E::picture}, {F::tiff, E::picture},
    {F::bmp, E::picture},        {F::gif, E::picture},  {F::ico, E::picture},
    {F::pdf, E::picture_to_pdf}, {F::txt, E::picture},
};
// Repeats the eleven routes of kPictureBase and adds three movie targets. Nothing ties the two
// together: a route added there does not reach gif until it is added here.
constexpr Route kGifBase[] = {
    {F::jpg, E::picture},        {F::png, E::picture},  {F::heic, E::picture},
    {F::webp, E::picture},       {F::avif, E::picture}, {F::tiff, E::picture},
    {F::bmp, E::picture},        {F::gif, E::picture},  {F::ico, E::picture},
    {F::pdf, E::picture_to_pdf}, {F::txt, E::picture},  {F::mp4, E::media},
    {F::webm, E::media},         {F::mov, E::media},
};
constexpr Route kSoundBase[] = {
    {F::mp3, E::media}, {F::m4a, E::media},  {F::wav, E::media},  {F::flac, E::media},
    {F::ogg, E::media}, {F::opus, E::media}, {F::aiff, E::media}, {F::wma, E::media},
};
constexpr Route kMovieBase[] = {
    {F::mp4, E::media}, {F::mov, E::media}, {F::mkv, E::media}, {F::webm, E::media},
    {F::avi, E::media}, {F::wmv, E::media}, {F::gif, E::media}, {F::mp3, E::media},
    {F::m4a, E::media}, {F::wav, E::media},
};
// The target decides the engine: png and jpg go through pdf_pages, the rest through document. In
// kTxtBase the same two picture targets go through document.
constexpr Route kPdfBase[] = {
    {F::txt, E::document}, {F::docx, E::document}, {F::rtf, E::document},  {F::html, E::document},
    {F::md, E::document},  {F::png, E::pdf_pages}, {F::jpg, E::pdf_pages},
};
constexpr Route kDocxBase[] = {
    {F::pdf, E::document},  {F::txt, E::document}, {F::rtf, E::document},
    {F::html, E::document}, {F::md, E::document},
};
constexpr Route kRtfBase[] = {
    {F::pdf, E::document},  {F::docx, E::document}, {F::txt, E::document},
    {F::html, E::document}, {F::md, E::document},
};
constexpr Route kTxtBase[] = {
    {F::pdf, E::document},  {F::docx, E::document}, {F::rtf, E::document},
    {F::html, E::document}, {F::png, E::document},  {F::jpg, E::document},
};
constexpr Route kMdBase[] = {
    {F::html, E::document}, {F::pdf, E::document}, {F::docx, E::document},
    {F::rtf, E::document},  {F::txt, E::document},
};
constexpr Route kHtmlBase[] = {
    {F::pdf, E::document}, {F::docx, E::document}, {F::rtf, E::document},
    {F::txt, E::document}, {F::md, E::document},
};
constexpr Route kCaptionBase[] = {
    {F::srt, E::captions},
    {F::vtt, E::captions},
    {F::txt, E::captions},
};

// Formats with a table of their own are matched before the family lookup, which would give them a
// shared one or none. The spans point at arrays with static storage, so they stay valid after the
// return.
std::span<const Route> base_list(Format source) {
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
    // Reached by a page format without a case in the first switch; it gets an empty list and so no
    // conversions.
    case Family::page:
      break;
  }
  return {};
}

}  // namespace

std::vector<Route> conversion_routes(Format source) {
  std::vector<Route> routes;
  for (const Route& route : base_list(source)) {
    if (route.target != source) routes.push_back(route);
  }
  return routes;
}

std::vector<Format> conversion_targets(Format source) {
  std::vector<Format> targets;
  for (const Route& route : conversion_routes(source))
    targets.push_back(route.target);
  return targets;
}

std::optional<Engine> route_engine(Format source, Format target) {
  // Keeps this in step with conversion_routes: a source found in its own family's table would
  // otherwise get an engine for a conversion that is not offered.
  if (target == source) return std::nullopt;
  for (const Route& route : base_list(source)) {
    if (route.target == target) return route.engine;
  }
  return std::nullopt;
}

// Starts from the first format's targets and strikes out what each further one lacks, so the first
// format sets the order. With mp4 in the movie family, {mp4, gif} gives mov, webm, but {gif, mp4}
// gives webm, mov. No selected format is in the result, as none is a target of itself; duplicates
// change nothing.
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
