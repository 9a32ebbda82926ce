#include "core/pdf/internal/content_drawing.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tovik::pdf_internal {
namespace {

// What a scan reports, written out in order.
class Log final : public ContentUses {
 public:
  std::string text;
  void named(Drawn kind, std::string_view name) override {
    static const char* const kinds[] = {"do", "pattern", "gs", "font"};
    text += std::string(kinds[static_cast<int>(kind)]) + " " + std::string(name) + "; ";
  }
  void inline_image(const InlineImage& image) override {
    text += "image " + std::to_string(image.width) + "x" + std::to_string(image.height);
    for (const auto& f : image.filters)
      text += " " + f;
    if (image.too_many_filters) text += " and more";
    if (image.has_parameters) text += " with parameters";
    text += " [";
  }
  void inline_data(std::string_view bytes) override { text += bytes; }
  void inline_end() override { text += "]; "; }
};

struct Scanned {
  std::string log;
  bool uncertain = false;
};

Scanned scan(std::string_view content, bool byte_by_byte) {
  Log log;
  ContentScanner scanner(log);
  if (byte_by_byte) {
    for (char c : content)
      scanner.take(std::string_view(&c, 1));
  } else {
    scanner.take(content);
  }
  scanner.finish();
  return {log.text, scanner.uncertain()};
}

TEST(ContentScanner, ReportsWhatTheOperatorsDrawAsTheRendererReadsThem) {
  const struct {
    const char* content;
    const char* log;
    bool uncertain;
  } cases[] = {
      {"q 1 0 0 1 0 0 cm /Im1 Do Q", "do Im1; ", false},
      // Inside a string, a comment or a dictionary operand, a name draws nothing.
      {"BT (/Im1 Do) Tj ET /Im2 Do", "do Im2; ", false},
      {"BT (a \\) /Im1 Do (b) c) Tj ET", "", false},
      {"% /Im1 Do\r/Im2 Do", "do Im2; ", false},
      {"/Im1 <</A 1>> BDC EMC <2F496D3120446F> Tj", "", false},
      {"/P1 scn /P2 SCN /GS1 gs /F1 12 Tf /F2 cs", "pattern P1; pattern P2; gs GS1; font F1; ",
       false},
      {"/A#20B#2 Do", "do A B#2; ", false},
      // A name without its operator, or an operator without a name.
      {"/Im1 Do /Im2 Do Do", "do Im1; do Im2; ", false},
      {"/Im1", "", false},
      // Unfiltered data are passed over by their length, whatever they hold, then up to EI.
      {"BI /W 4 /H 2 /CS /G /BPC 8 ID EI (/Im EI /Im3 Do", "image 4x2 [EI (/Im ]; do Im3; ", false},
      {"BI /Width 2 /Height 1 /ColorSpace /DeviceRGB ID abcdef /Im5 Do EI /Im6 Do",
       "image 2x1 [abcdef]; do Im6; ", false},
      {"BI /W 9 /H 2 /IM true ID abcd EI", "image 9x2 [abcd]; ", false},
      // Data the stream ends inside.
      {"BI /W 100 /H 100 /CS /RGB ID abc", "image 100x100 [abc]; ", false},
      // Filtered data end at the first EI between white space and a delimiter.
      {"BI /W 1 /H 1 /F [/AHx /DCT] /DP [null null] ID 00EI 0 EI /Im4 Do",
       "image 1x1 AHx DCT with parameters [00EI 0 EI]; do Im4; ", true},
      {"BI /W 1 /H 1 /F /Fl /DP << /Predictor 12 /Columns 1 >> ID x\nEI/Im4 Do",
       "image 1x1 Fl with parameters [x\nEI]; do Im4; ", true},
      // A list of filters is kept only up to its bound.
      {"BI /W 1 /H 1 /F [/AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /DCT] ID 0 EI",
       "image 1x1 AHx AHx AHx AHx AHx AHx AHx AHx and more [0 EI]; ", true},
      {"BI /W 1 /H 1 /F [/AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx] /F /DCT ID 0 EI",
       "image 1x1 DCT [0 EI]; ", true},
      // A colour space the renderer takes from the resources leaves the length unknown.
      {"BI /W 1 /H 1 /CS /CS0 ID abc EI /Im4 Do", "image 1x1 [abc EI]; do Im4; ", true},
      {"BI /W 65500.9 /H -3 /CS [/I /RGB 1 <00>] ID EI", "image 65500x0 []; ", false},
      // An operator cuts an inline image's dictionary short.
      {"BI /W 1 /H 1 Q /Im1 Do", "do Im1; ", true},
  };
  for (const auto& c : cases) {
    for (bool byte_by_byte : {false, true}) {
      const Scanned s = scan(c.content, byte_by_byte);
      EXPECT_EQ(s.log, c.log) << c.content << (byte_by_byte ? " (a byte at a time)" : "");
      EXPECT_EQ(s.uncertain, c.uncertain) << c.content;
    }
  }
}

}  // namespace
}  // namespace tovik::pdf_internal
