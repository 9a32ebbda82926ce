/*
 * Checks the format table from outside, through its public lookups. Paths are resolved to formats,
 * sample rows are compared field by field, and ids are matched exactly. The last test walks the
 * entire table and checks the properties the lookups depend on: numbering, the id as first
 * extension, grouped families and extensions that belong to one row only.
 */
#include "core/formats/format_table.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(FormatTableTest, FormatOfPath) {
  const std::optional<Format> none;
  // Covers the choice of extension, case folding and bad bytes. In "photo.\xFFpng" the invalid
  // byte is part of the extension, so there is no format; in "bad\xFFname.png" it sits in the stem
  // and png is still found.
  struct {
    std::string path;
    std::optional<Format> format;
  } cases[] = {
      {"/home/me/Photos/IMG_0001.JPG", Format::jpg},
      {"scan.TIF", Format::tiff},
      {"Notes.MarkDown", Format::md},
      {"index.htm", Format::html},
      {"server.log", Format::txt},
      {"readme.text", Format::txt},
      {"book.m4b", Format::m4a},
      {"voice.aac", Format::m4a},
      {"clip.qt", Format::mov},
      {"movie.m4v", Format::mp4},
      {"picture.jfif", Format::jpg},
      {"picture.jpe", Format::jpg},
      {"captions.vtt", Format::vtt},
      // Only the last extension counts.
      {"photo.jpg.png", Format::png},
      {"archive.tar.gz", none},
      {"report.pdf.zip", none},
      // Names that are all stem, end in a dot or have no dot.
      {".png", none},
      {"..png", Format::png},
      {"photo.", none},
      {"README", none},
      // Folders are judged by name, trailing separator or not.
      {"/albums/album.png", Format::png},
      {"/albums/album.png/", Format::png},
      {"/", none},
      {"/photos/..", none},
      {"", none},
      // ASCII folding only: a Cyrillic "р" (U+0440) in place of "p" matches nothing.
      {"photo.\xD1\x80ng", none},
      {"photo.\xFFpng", none},
      {"bad\xFFname.png", Format::png},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_of_path(c.path), c.format) << c.path;
}

TEST(FormatTableTest, ExtensionsAndIds) {
  struct {
    Format format;
    const char* extension;
    const char* label;
    Family family;
  } cases[] = {
      {Format::jpg, "jpg", "JPEG", Family::picture},
      {Format::tiff, "tiff", "TIFF", Family::picture},
      {Format::md, "md", "Markdown", Family::page},
      {Format::html, "html", "HTML", Family::page},
      {Format::txt, "txt", "Text", Family::page},
      {Format::docx, "docx", "Word", Family::page},
      {Format::opus, "opus", "Opus", Family::sound},
      {Format::webm, "webm", "WebM", Family::movie},
      {Format::srt, "srt", "SRT", Family::caption},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_extension(c.format), c.extension);
    EXPECT_EQ(format_label(c.format), c.label);
    EXPECT_EQ(format_family(c.format), c.family);
  }
}

TEST(FormatTableTest, FormatFromId) {
  EXPECT_EQ(format_from_id("png"), Format::png);
  EXPECT_EQ(format_from_id("vtt"), Format::vtt);
  // "jpeg" and "tif" are extensions that format_of_path accepts, but they are not ids. "png "
  // shows that spaces are not trimmed.
  for (const char* text : {"PNG", "jpeg", "tif", "", "png "}) {
    EXPECT_EQ(format_from_id(text), std::nullopt) << text;
  }
}

TEST(FormatTableTest, TableInvariants) {
  const auto& all = all_formats();
  // The order is behaviour: the catalog lists the formats in it.
  std::string ids;
  for (Format f : all)
    ids += std::string(format_info(f).id) + ",";
  EXPECT_EQ(ids,
            "jpg,png,heic,webp,avif,tiff,bmp,gif,ico,svg,mp3,m4a,wav,flac,ogg,opus,aiff,wma,"
            "mp4,mov,mkv,webm,avi,wmv,pdf,docx,rtf,txt,md,html,srt,vtt,");
  size_t extensions = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    const FormatInfo& info = format_info(all[i]);
    // format_info uses the enumerator's number as its row index, so position and number must
    // agree.
    EXPECT_EQ(static_cast<size_t>(all[i]), i);
    // Fatal, because front() on an empty span is undefined.
    ASSERT_FALSE(info.extensions.empty());
    EXPECT_EQ(info.extensions.front(), info.id);
    EXPECT_FALSE(info.label.empty()) << info.id;
    if (i > 0) {
      // Compares in the declared order of Family. A family number that never falls along the table
      // means that no family resumes after another has begun.
      EXPECT_LE(format_family(all[i - 1]), info.family) << "families are contiguous";
    }
    for (std::string_view e : info.extensions) {
      // A round trip through the path lookup: "x.jfif" must give jpg. If two rows shared an
      // extension, the earlier one would answer and the later row would fail here.
      ++extensions;
      // Every extension names its own row and no other.
      EXPECT_EQ(format_of_path("x." + std::string(e)), all[i]) << e;
    }
  }
  // Pictures have 15, sounds 12, movies 8, pages 10 and captions 2, which makes 47. A new
  // extension changes this total.
  EXPECT_EQ(extensions, 47u);
  const auto& txt = format_info(Format::txt).extensions;
  // std::span has no equality operator, so both sides are compared as vectors, order included.
  EXPECT_EQ(std::vector<std::string_view>(txt.begin(), txt.end()),
            (std::vector<std::string_view>{"txt", "text", "log"}));
}

}  // namespace
}  // namespace tovik
