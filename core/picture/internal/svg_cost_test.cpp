#include "core/picture/internal/svg_cost.hpp"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tovik::picture_internal {
namespace {

// The estimate of each kind of filter against what the renderer was measured to spend on it: a
// drawing of 1000 x 1000 pixels wholly filtered, nanoseconds of one core a pixel, less what
// drawing it without the filter costs. The bound refuses what would pass ten seconds, so an
// estimate far above the real cost refuses drawings that draw in a few, and one far below lets
// minutes through.
TEST(SvgFilterCost, EstimatesFollowTheMeasuredCosts) {
  static const struct {
    const char* primitive;
    double measured_ns;
  } rows[] = {
      {"<feOffset dx='1'/>", 184},
      {"<feMorphology radius='1'/>", 268},
      {"<feMorphology radius='2'/>", 439},
      {"<feMorphology radius='4'/>", 1050},
      {"<feMorphology radius='8'/>", 3065},
      {"<feMorphology radius='16'/>", 3590},
      {"<feMorphology radius='32'/>", 4180},
      {"<feMorphology radius='200'/>", 4009},
      {"<feMorphology radius='2 8'/>", 753},
      {"<feDiffuseLighting><feDistantLight azimuth='45' elevation='45'/></feDiffuseLighting>", 328},
      {"<feDiffuseLighting><fePointLight x='10' y='10' z='50'/></feDiffuseLighting>", 405},
      {"<feSpecularLighting specularExponent='20'><fePointLight x='10' y='10' z='50'/>"
       "</feSpecularLighting>",
       505},
      {"<feSpecularLighting><feSpotLight x='10' y='10' z='50' pointsAtX='500' pointsAtY='500' "
       "specularExponent='8'/></feSpecularLighting>",
       413},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.primitive);
    const std::string doc = fmt::format(
        "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='1000'><filter id='f'>{}"
        "</filter><rect width='1000' height='1000' filter='url(#f)'/></svg>",
        row.primitive);
    const double estimate = svg_filter_cost(doc, 1, 1e6).ns / 1e6;
    EXPECT_LE(estimate, 1.4 * row.measured_ns);
    EXPECT_GE(estimate, row.measured_ns / 1.3);
  }
}

// Wide morphology over a whole drawing enlarged to 2048 pixels a side stays refused: the widest
// windows cost about 4 µs a pixel, some 17 s of a core over the canvas; over a part of it, the
// same windows draw in a few seconds.
TEST(SvgFilterCost, WideMorphologyIsRefusedOnlyOverTooManyPixels) {
  const std::string doc =
      "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='1000'><filter id='f'>"
      "<feMorphology radius='1000'/></filter><rect width='1000' height='1000' "
      "filter='url(#f)'/></svg>";
  EXPECT_GT(svg_filter_cost(doc, 2.048, 2048.0 * 2048).ns, kFilterBudgetNs);
  // Radius 4 of a drawing enlarged four times over a third of it: windows of 35 x 35 pixels over
  // 1.6 million, about 6 s of a core.
  const std::string third =
      "<svg xmlns='http://www.w3.org/2000/svg' width='480' height='360'><filter id='f'>"
      "<feMorphology radius='4'/></filter><rect width='200' height='300' "
      "filter='url(#f)'/></svg>";
  const double ns = svg_filter_cost(third, 2048.0 / 480, 2048.0 * 1536).ns;
  EXPECT_LT(ns, kFilterBudgetNs);
  EXPECT_GT(ns, 5e9);
}

}  // namespace
}  // namespace tovik::picture_internal
