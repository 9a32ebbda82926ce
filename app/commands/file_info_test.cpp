/*
 * Pins the exact text of file_info_json for a movie with most fields set and a PDF with few.
 * Comparing whole strings checks key order, nulls and number forms together, so a reordered or
 * renamed key fails here.
 */
#include "app/commands/file_info.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json/json_text.hpp"

namespace tovik {
namespace {

TEST(FileInfoTest, WritesEveryFieldInTheInterfacesOrder) {
  // The size is beyond 32 bits, and the duration is a present 0, which must come out as 0.0 while
  // the unset pages give null.
  const FileInfo movie{.path = "/v/clip.MOV",
                       .name = "clip.MOV",
                       .size = 5'000'000'000,
                       .format = Format::mov,
                       .family = Family::movie,
                       .width = 1920,
                       .height = 1080,
                       .duration = 0,
                       .details = {{"Container", "QuickTime"}, {"title", "Cats"}}};
  EXPECT_EQ(json_text(file_info_json(movie)),
            R"({"path":"/v/clip.MOV","name":"clip.MOV","size":5000000000,"format":"mov",)"
            R"("family":"movie","width":1920,"height":1080,"duration":0.0,"pages":null,)"
            R"("details":[["Container","QuickTime"],["title","Cats"]]})");
  // Fields left out keep their defaults: the empty name stays "", the size stays 0 and the details
  // stay [].
  const FileInfo pdf{.path = "a.pdf", .format = Format::pdf, .family = Family::page, .pages = 3};
  EXPECT_EQ(json_text(file_info_json(pdf)),
            R"({"path":"a.pdf","name":"","size":0,"format":"pdf","family":"page","width":null,)"
            R"("height":null,"duration":null,"pages":3,"details":[]})");
}

}  // namespace
}  // namespace tovik
