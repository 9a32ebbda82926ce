/*
 * Builds the whole catalog once, then checks its row counts and the exact text of four rows.
 * Comparing dumped text fixes the order of the keys as well as their values.
 */
#include "core/tools/catalog.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovik {
namespace {

TEST(CatalogTest, RowsAndKeyOrder) {
  auto catalog = catalog_json();
  ASSERT_EQ(catalog.size(), 3u);
  EXPECT_EQ(catalog.begin().key(), "formats");
  // These counts must hold before rows are picked by index: on a catalog that is not const,
  // indexing past the end of an array would add null rows instead of failing.
  ASSERT_EQ(catalog["formats"].size(), 32u);
  ASSERT_EQ(catalog["tools"].size(), 26u);
  ASSERT_EQ(catalog["actions"].size(), 6u);

  EXPECT_EQ(catalog["formats"][5].dump(),
            R"({"id":"tiff","label":"TIFF","family":"picture","extensions":["tiff","tif"]})");
  EXPECT_EQ(catalog["tools"][0].dump(),
            R"({"id":"compress","name":"Compress","short":"SHRINK","group":"Any file",)"
            R"("summary":"Smaller pictures, videos, audio and PDFs.",)"
            R"("families":["picture","movie","sound","page"],"takes":"any","pdfOnly":false,)"
            R"("usesFfmpeg":false})");
  // Index 25 is the last of the 26 tools.
  EXPECT_EQ(catalog["tools"][25].dump(),
            R"({"id":"splitPdf","name":"Split PDF","short":"SPLIT","group":"PDF",)"
            R"("summary":"One file per page or per range.","families":["page"],"takes":"one",)"
            R"("pdfOnly":true,"usesFfmpeg":false})");
  EXPECT_EQ(catalog["actions"][4].dump(),
            R"({"id":"checksum","name":"SHA-256","short":"SHA-256"})");
}

}  // namespace
}  // namespace tovik
