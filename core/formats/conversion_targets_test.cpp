/*
 * Pins the whole conversion table and the rule for mixed selections as literal text. Each expected
 * list is one comma-joined string, so a target that is missing, extra or out of order fails the
 * same comparison. The first test walks the formats in table order and checks every source's
 * targets, then the total number of routes; the second intersects the targets of small selections
 * and checks whose order the result follows.
 */
#include "core/formats/conversion_targets.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Separators go in front of every id but the first, so the text has no trailing comma and can be
// compared directly with the literals in the cases.
std::string ids(const std::vector<Format>& formats) {
  std::string out;
  for (Format f : formats) {
    if (!out.empty()) out += ",";
    out += format_extension(f);
  }
  return out;
}

TEST(ConversionTargetsTest, EveryRoute) {
  struct {
    Format source;
    const char* targets;
  } cases[] = {
      {Format::jpg, "png,heic,webp,avif,tiff,bmp,gif,ico,pdf,txt"},
      {Format::png, "jpg,heic,webp,avif,tiff,bmp,gif,ico,pdf,txt"},
      {Format::heic, "jpg,png,webp,avif,tiff,bmp,gif,ico,pdf,txt"},
      {Format::webp, "jpg,png,heic,avif,tiff,bmp,gif,ico,pdf,txt"},
      {Format::avif, "jpg,png,heic,webp,tiff,bmp,gif,ico,pdf,txt"},
      {Format::tiff, "jpg,png,heic,webp,avif,bmp,gif,ico,pdf,txt"},
      {Format::bmp, "jpg,png,heic,webp,avif,tiff,gif,ico,pdf,txt"},
      {Format::gif, "jpg,png,heic,webp,avif,tiff,bmp,ico,pdf,txt,mp4,webm,mov"},
      {Format::ico, "jpg,png,heic,webp,avif,tiff,bmp,gif,pdf,txt"},
      {Format::svg, "jpg,png,heic,webp,avif,tiff,bmp,gif,ico,pdf,txt"},
      {Format::mp3, "m4a,wav,flac,ogg,opus,aiff,wma"},
      {Format::m4a, "mp3,wav,flac,ogg,opus,aiff,wma"},
      {Format::wav, "mp3,m4a,flac,ogg,opus,aiff,wma"},
      {Format::flac, "mp3,m4a,wav,ogg,opus,aiff,wma"},
      {Format::ogg, "mp3,m4a,wav,flac,opus,aiff,wma"},
      {Format::opus, "mp3,m4a,wav,flac,ogg,aiff,wma"},
      {Format::aiff, "mp3,m4a,wav,flac,ogg,opus,wma"},
      {Format::wma, "mp3,m4a,wav,flac,ogg,opus,aiff"},
      {Format::mp4, "mov,mkv,webm,avi,wmv,gif,mp3,m4a,wav"},
      {Format::mov, "mp4,mkv,webm,avi,wmv,gif,mp3,m4a,wav"},
      {Format::mkv, "mp4,mov,webm,avi,wmv,gif,mp3,m4a,wav"},
      {Format::webm, "mp4,mov,mkv,avi,wmv,gif,mp3,m4a,wav"},
      {Format::avi, "mp4,mov,mkv,webm,wmv,gif,mp3,m4a,wav"},
      {Format::wmv, "mp4,mov,mkv,webm,avi,gif,mp3,m4a,wav"},
      {Format::pdf, "txt,docx,rtf,html,md,png,jpg"},
      {Format::docx, "pdf,txt,rtf,html,md"},
      {Format::rtf, "pdf,docx,txt,html,md"},
      {Format::txt, "pdf,docx,rtf,html,png,jpg"},
      {Format::md, "html,pdf,docx,rtf,txt"},
      {Format::html, "pdf,docx,rtf,txt,md"},
      {Format::srt, "vtt,txt"},
      {Format::vtt, "srt,txt"},
  };
  // One row for every format, in table order.
  for (size_t i = 0; i < all_formats().size(); ++i) {
    // Fatal on purpose: with more formats than rows, the next line would index past the end of
    // `cases`.
    ASSERT_LT(i, std::size(cases));
    EXPECT_EQ(cases[i].source, all_formats()[i]) << i;
  }
  size_t routes = 0;
  for (const auto& c : cases) {
    auto targets = conversion_targets(c.source);
    EXPECT_EQ(ids(targets), c.targets) << format_extension(c.source);
    routes += targets.size();
  }
  // Sums again over all_formats() instead of the rows above, so this total does not depend on how
  // the rows were written.
  size_t counted = 0;
  for (Format f : all_formats())
    counted += conversion_targets(f).size();
  // Pictures give 104 (eight with 10, gif with 13, svg with 11), sounds 8 x 7 = 56, movies 6 x 9 =
  // 54, pages 33 and captions 4, which makes 251. Adding or removing a route means changing its
  // row and both totals.
  EXPECT_EQ(routes, 251u);
  EXPECT_EQ(counted, 251u);
}

TEST(ConversionTargetsTest, CommonTargets) {
  using F = Format;
  // Swapped pairs show that the first format sets the order: gif then mp4 gives "webm,mov", mp4
  // then gif gives "mov,webm". A format is never its own target, so mp4 drops out of both.
  struct {
    std::vector<Format> selection;
    const char* targets;
  } cases[] = {
      {{}, ""},
      {{F::png}, "jpg,heic,webp,avif,tiff,bmp,gif,ico,pdf,txt"},
      {{F::png, F::png}, "jpg,heic,webp,avif,tiff,bmp,gif,ico,pdf,txt"},
      {{F::jpg, F::png}, "heic,webp,avif,tiff,bmp,gif,ico,pdf,txt"},
      {{F::gif, F::mp4}, "webm,mov"},
      {{F::mp4, F::gif}, "mov,webm"},
      {{F::pdf, F::png}, "txt,jpg"},
      {{F::png, F::pdf}, "jpg,txt"},
      {{F::png, F::docx}, "pdf,txt"},
      {{F::mp4, F::png}, "gif"},
      {{F::mp4, F::mp3}, "m4a,wav"},
      {{F::png, F::srt}, "txt"},
      {{F::png, F::mp3}, ""},
      {{F::gif, F::mp4, F::png}, ""},
      {{F::pdf, F::docx}, "txt,rtf,html,md"},
      {{F::txt, F::md}, "pdf,docx,rtf,html"},
      {{F::md, F::txt}, "html,pdf,docx,rtf"},
      {{F::srt, F::vtt}, "txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(common_targets(c.selection)), c.targets) << ids(c.selection);
  }
}

}  // namespace
}  // namespace tovik
