/*
 * Holds svg_cost to figures found outside it: filter costs to times measured on the renderer, and
 * recursion depths to elements counted by hand along a road. The filter tests go through
 * estimate_ns, which wraps a fragment in a drawing of fixed size, while the depth and refusal
 * tests hand whole documents straight to svg_cost, with the style sheets and drawings they link
 * to. Most tests walk a table of rows and use EXPECT checks, so one failing row does not hide the
 * next. The tests share no changing state and may run in any order.
 */
#include "core/picture/internal/svg_cost.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tovik::picture_internal {
namespace {

// Canvas pixels per user unit, about 4.27. One factor serves both axes because 1536 / 360 gives
// the same number as 2048 / 480; changing the drawing's size or the canvas in one place only would
// break that match.
constexpr double kScale = 2048.0 / 480;

// A drawing of 480 x 360, drawn at 2048 x 1536 as opening it does.
double estimate_ns(std::string_view body) {
  // The body goes in as an argument, not as part of the format string, so braces in it are left
  // alone. The xlink prefix is declared here for the bodies that write xlink:href.
  const std::string doc = fmt::format(
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
      "width='480' height='360'>{}</svg>",
      body);
  // The canvas given here must stay 480 x 360 times kScale, since the tests below divide by its
  // pixels or compare with times measured at that size.
  return svg_cost(doc, kScale, 2048, 1536).ns;
}

// The estimate of each kind of primitive against what the renderer was measured to spend on it:
// the whole drawing filtered, nanoseconds of one core a pixel. The bound refuses what would
// pass ten seconds, so an estimate far above the real cost refuses drawings that draw in a few,
// and one far below lets minutes through.
TEST(SvgFilterCost, EstimatesFollowTheMeasuredCosts) {
  // A row's figure depends on its parameters as much as on its primitive: morphology goes from 403
  // at radius 0.5 to 3000 at radius 2, then nearly levels off at 3688 for radius 50. The rows
  // therefore sample small, middle and large values, so that an estimate with the wrong shape of
  // growth fails somewhere.
  static const struct {
    const char* primitive;
    // Per pixel of the whole canvas, so it compares with an estimate only after that is divided by
    // the pixel count. A different renderer would need these measured anew.
    double measured_ns;
  } rows[] = {
      {"<feOffset dx='2'/>", 10.5},
      {"<feColorMatrix type='saturate' values='0.3'/>", 59},
      {"<feComponentTransfer><feFuncR type='gamma' exponent='2'/></feComponentTransfer>", 75},
      {"<feComposite in2='SourceAlpha' operator='in'/>", 53},
      {"<feMerge><feMergeNode/><feMergeNode in='SourceGraphic'/></feMerge>", 87},
      {"<feConvolveMatrix order='3' kernelMatrix='1 1 1 1 -8 1 1 1 1'/>", 111},
      {"<feConvolveMatrix order='5' kernelMatrix='1 0 0 0 0 0 1 0 0 0 0 0 1 0 0 0 0 0 1 0 0 0 0 "
       "0 1'/>",
       211},
      {"<feDiffuseLighting><feDistantLight azimuth='45' elevation='45'/></feDiffuseLighting>", 89},
      {"<feDiffuseLighting><fePointLight x='10' y='10' z='50'/></feDiffuseLighting>", 81},
      {"<feSpecularLighting specularExponent='20'><fePointLight x='10' y='10' z='50'/>"
       "</feSpecularLighting>",
       127},
      {"<feSpecularLighting><feSpotLight x='10' y='10' z='50' pointsAtX='500' pointsAtY='500' "
       "specularExponent='8'/></feSpecularLighting>",
       124},
      {"<feTurbulence baseFrequency='0.05' numOctaves='1'/>", 121},
      {"<feTurbulence baseFrequency='0.05' numOctaves='4'/>", 318},
      {"<feTurbulence type='fractalNoise' baseFrequency='0.05' numOctaves='8'/>", 560},
      {"<feGaussianBlur stdDeviation='0.5'/>", 308},
      {"<feGaussianBlur stdDeviation='5'/>", 312},
      {"<feGaussianBlur stdDeviation='50'/>", 364},
      {"<feMorphology radius='0.5'/>", 403},
      {"<feMorphology radius='1'/>", 961},
      {"<feMorphology radius='2'/>", 3000},
      {"<feMorphology radius='4'/>", 3446},
      {"<feMorphology radius='50'/>", 3688},
      {"<feDisplacementMap in2='SourceGraphic' scale='10' xChannelSelector='R' "
       "yChannelSelector='G'/>",
       1065},
  };
  for (const auto& row : rows) {
    // All rows share the same two checks below, so a failure names its row only through this
    // trace.
    SCOPED_TRACE(row.primitive);
    // The filter's region is given as 0, 0, 1, 1 in units of the filtered box, because the default
    // region reaches a tenth beyond the box on each side. The rectangle fills the drawing, so
    // exactly 2048 x 1536 = 3,145,728 pixels are filtered, and dividing by them gives nanoseconds
    // a pixel. At 312 a pixel the whole drawing takes about 0.98 s.
    const double estimate =
        estimate_ns(fmt::format("<filter id='f' x='0' y='0' width='1' height='1'>{}</filter><rect "
                                "width='480' height='360' filter='url(#f)'/>",
                                row.primitive)) /
        (2048.0 * 1536);
    // The tolerance is a ratio, so cheap and costly primitives are held equally tightly: the
    // offset measured at 10.5 may be estimated from 7 to 15.75, the morphology at 3688 from about
    // 2459 to 5532.
    EXPECT_LE(estimate, 1.5 * row.measured_ns);
    // The lower side matters most for the dear rows: 3688 ns over the whole canvas is about 11.6
    // s, already past the budget of ten.
    EXPECT_GE(estimate, row.measured_ns / 1.5);
  }
}

// Drawings of each kind of filter over parts of the drawing, as test drawings have them: the
// regions come from what the filtered elements cover. Those the renderer draws in a few seconds
// pass; those it takes longer than the bound for are refused.
TEST(SvgFilterCost, QuickDrawingsPassAndSlowOnesAreRefused) {
  // Unlike the table above, these bodies filter parts of the drawing, so the estimate must get the
  // area right as well as the price per pixel. The three noise regions, for example, cover 111,600
  // of the drawing's 172,800 square units, about 65 percent of the canvas, and each has its own
  // number of octaves.
  static const struct {
    const char* what;
    // In seconds, where the other table has nanoseconds a pixel. The rows keep clear of the
    // ten-second budget: the slowest that must pass takes 2.3 s and the quickest that must be
    // refused takes 11.0 s, which leaves the estimate room to be inexact.
    double measured_s;  // of one core, drawn at 2048 x 1536
    const char* body;
  } rows[] = {
      {"morphology of texts and shapes", 2.3,
       "<filter id='e1'><feMorphology operator='erode' radius='1'/></filter><filter "
       "id='d2'><feMorphology operator='dilate' radius='2'/></filter><filter id='d4' x='0' y='0' "
       "width='1' height='1'><feMorphology operator='dilate' radius='4 1'/></filter><g "
       "filter='url(#e1)'><text x='30' y='80' font-size='60'>Erode</text></g><g "
       "filter='url(#d2)'><text x='250' y='80' font-size='60'>Dilate</text></g><g "
       "filter='url(#d4)' transform='translate(40 120)'><path d='M10 10 L180 10 L180 150 L10 "
       "150 z' fill='none' stroke='#060' stroke-width='6'/><circle cx='95' cy='80' "
       "r='40'/></g><g filter='url(#e1)'><rect x='260' y='130' width='180' height='150' "
       "stroke='#000' stroke-width='3'/></g>"},
      {"morphology of a shape used three times and a text with a span", 1.5,
       "<defs><path id='star' d='M50 0 L61 35 L98 35 L68 57 L79 91 L50 70 L21 91 L32 57 L2 35 "
       "L39 35 z'/><filter id='e'><feMorphology operator='erode' radius='1.5'/></filter><filter "
       "id='d'><feMorphology operator='dilate' radius='0.8 2'/></filter></defs><use "
       "xlink:href='#star' x='30' y='40' filter='url(#e)'/><use xlink:href='#star' x='180' "
       "y='40' filter='url(#d)'/><g transform='translate(330 40)'><use xlink:href='#star' "
       "filter='url(#d)'/></g><text x='40' y='240' font-size='36' filter='url(#e)'>erode "
       "<tspan>and</tspan> dilate</text>"},
      {"lighting of three shapes", 0.47,
       "<filter id='dl' x='0' y='0' width='1' height='1'><feGaussianBlur in='SourceAlpha' "
       "stdDeviation='3' result='b'/><feDiffuseLighting in='b' surfaceScale='5'><feDistantLight "
       "azimuth='45' elevation='45'/></feDiffuseLighting><feComposite in2='SourceAlpha' "
       "operator='in'/></filter><filter id='sp' x='0' y='0' width='1' "
       "height='1'><feSpecularLighting in='SourceAlpha' specularExponent='10'><fePointLight "
       "x='150' y='60' z='80'/></feSpecularLighting></filter><filter id='spot' x='0' y='0' "
       "width='1' height='1'><feDiffuseLighting surfaceScale='3'><feSpotLight x='300' y='150' "
       "z='100' pointsAtX='380' pointsAtY='250' limitingConeAngle='30'/></feDiffuseLighting>"
       "</filter><rect x='20' y='20' width='200' height='130' filter='url(#dl)'/><circle "
       "cx='130' cy='250' r='70' filter='url(#sp)'/><g filter='url(#spot)'><rect x='260' "
       "y='150' width='200' height='160'/><text x='270' y='100' font-size='40'>Light</text></g>"},
      {"lit noise over most of the drawing", 1.2,
       "<filter id='s' filterUnits='userSpaceOnUse' x='0' y='0' width='480' "
       "height='300'><feTurbulence baseFrequency='0.03' numOctaves='3' "
       "result='n'/><feSpecularLighting in='n' surfaceScale='6' specularExponent='15'><feSpotLight "
       "x='240' y='-50' z='200' pointsAtX='240' pointsAtY='150' limitingConeAngle='40'/>"
       "</feSpecularLighting><feComposite in2='SourceGraphic' operator='arithmetic' k2='1' "
       "k3='1'/></filter><rect width='480' height='300' filter='url(#s)'/>"},
      {"a 5 x 5 kernel over the whole drawing", 0.63,
       "<filter id='k' x='0' y='0' width='1' height='1'><feConvolveMatrix order='5' "
       "kernelMatrix='1 1 1 1 1 1 2 2 2 1 1 2 4 2 1 1 2 2 2 1 1 1 1 1 1'/></filter><g "
       "filter='url(#k)'><rect width='480' height='320'/><path d='M20 20 L460 300 M460 20 L20 "
       "300' stroke='#fff' stroke-width='8'/></g>"},
      {"noise in three regions", 0.9,
       "<filter id='t1' filterUnits='userSpaceOnUse' x='20' y='20' width='200' "
       "height='150'><feTurbulence baseFrequency='0.05' numOctaves='2'/></filter><filter id='t2' "
       "filterUnits='userSpaceOnUse' x='250' y='20' width='200' height='150'><feTurbulence "
       "type='fractalNoise' baseFrequency='0.1' numOctaves='4'/></filter><filter id='t3' "
       "filterUnits='userSpaceOnUse' x='20' y='190' width='430' height='120'><feTurbulence "
       "baseFrequency='0.02 0.1' numOctaves='6'/></filter><rect x='20' y='20' width='200' "
       "height='150' filter='url(#t1)'/><rect x='250' y='20' width='200' height='150' "
       "filter='url(#t2)'/><rect x='20' y='190' width='430' height='120' filter='url(#t3)'/>"},
      {"blurred texts, a polygon and a line", 1.1,
       "<filter id='b'><feGaussianBlur stdDeviation='1.5'/></filter><filter id='b2' x='-50%' "
       "y='-50%' width='200%' height='200%'><feGaussianBlur stdDeviation='8'/></filter><text "
       "x='30' y='70' font-size='48' filter='url(#b)'>Gaussian blur</text><text x='240' y='170' "
       "font-size='40' text-anchor='middle' filter='url(#b2)'>soft shadow</text><polygon "
       "points='60,220 200,200 240,300 90,310' filter='url(#b2)'/><line x1='280' y1='220' "
       "x2='450' y2='300' stroke='#00c' stroke-width='10' filter='url(#b)'/>"},
      {"a wide blur of the whole drawing", 1.1,
       "<filter id='b' filterUnits='userSpaceOnUse' x='0' y='0' width='480' "
       "height='360'><feGaussianBlur stdDeviation='20'/></filter><g filter='url(#b)'><rect "
       "x='40' y='40' width='400' height='280'/></g>"},
      {"wide morphology of the whole drawing", 11.0,
       "<filter id='d' filterUnits='userSpaceOnUse' x='0' y='0' width='480' "
       "height='360'><feMorphology operator='dilate' radius='6'/></filter><g "
       "filter='url(#d)'><path d='M40 40 L440 300 M40 300 L440 40' stroke='#000'/></g>"},
      // What a scale moves is taken to cover the whole canvas.
      {"wide morphology in a mirrored group, twice", 21,
       "<filter id='d'><feMorphology operator='erode' radius='20'/></filter><g "
       "transform='scale(-1 1) translate(-480 0)'><g filter='url(#d)'><rect x='20' y='20' "
       "width='440' height='300'/></g><g filter='url(#d)'><rect x='20' y='20' width='40' "
       "height='30'/></g></g>"},
      {"wide morphology of a group holding a shape of no known size", 11.0,
       "<filter id='d'><feMorphology radius='10'/></filter><g filter='url(#d)'><rect width='50%' "
       "height='50%'/></g>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Costs of separate filtered elements add up. In the mirrored row both groups are charged for
    // the whole canvas, though the second holds a rectangle of only 40 by 30 units.
    const double ns = estimate_ns(row.body);
    // Compares two verdicts, not two costs: only the side of the budget on which the estimate
    // falls is checked. For the row of 11.0 s the right side is false, since 1.1e10 exceeds 1e10,
    // so the estimate must exceed it too. The estimate in seconds is printed on failure, as the
    // two truth values alone would not show how far off it was.
    EXPECT_EQ(ns <= kFilterBudgetNs, row.measured_s * 1e9 <= kFilterBudgetNs) << ns / 1e9 << " s";
  }
}

// The most elements on one road of the renderer's recursion, through children and references as
// the renderer sees them, and around circles, each of whose elements counts.
TEST(SvgDepth, CountsTheElementsOnTheDeepestRoad) {
  // The root counts as one, and so does each element that makes a reference. The use of a group
  // that uses a shape gives svg, use, g, use, rect = 5; the two groups that use each other give
  // the root and the four elements of the circle, again 5.
  static const struct {
    const char* what;
    const char* doc;
    // For a reference to an id inside a data: drawing, the road goes straight to the named element
    // and skips that drawing's root: the pattern row is svg, rect, pattern, rect = 4. A drawing
    // that is refused still has its depth found, as the row with a kernel of 30 x 30 numbers
    // shows.
    size_t depth;
    // Null in the rows that link no sheet; the default lets them leave it out.
    const char* linked_sheet = nullptr;
  } rows[] = {
      {"groups", "<svg><g><g><rect/></g></g></svg>", 4},
      {"a use of a group that uses a shape",
       "<svg><defs><g id='a'><use href='#b'/></g><rect id='b'/></defs><use href='#a'/></svg>", 5},
      {"two groups that use each other",
       "<svg><g id='a'><use href='#b'/></g><g id='b'><use href='#a'/></g></svg>", 5},
      {"a reference written with a character reference",
       "<svg><defs><rect id='r'/></defs><g><use href='&#35;r'/></g></svg>", 4},
      {"a pattern a style sheet's class rule names",
       "<svg><style>.c { fill: url(#p) }</style><pattern id='p'><rect/></pattern>"
       "<rect class='x c'/></svg>",
       4},
      {"a clip path an id rule names",
       "<svg><style>#a { clip-path: url(#c) }</style><clipPath id='c'><rect/></clipPath>"
       "<g id='a'/></svg>",
       4},
      {"a marker a type rule names",
       "<svg><style>path { marker-end: url(#k) }</style><marker id='k'><rect/></marker>"
       "<path/></svg>",
       4},
      // Every element may refer to the mask, its own shape too: a circle of the mask and its
      // shape, below the root and the style element.
      {"a mask a rule of a combinator names",
       "<svg><style>g > rect { mask: url(#m) }</style><mask id='m'><rect/></mask><rect/></svg>", 4},
      {"a marker the rule of a linked style sheet names",
       "<svg><marker id='k'><rect/></marker><path class='c'/></svg>", 4,
       ".c { marker-start: url(#k) }"},
      {"end tags inside a CDATA section",
       "<svg><text><![CDATA[</text></svg>]]></text><g><g><rect/></g></g></svg>", 4},
      {"end tags inside a processing instruction", "<svg><?x </svg>?><g><g><rect/></g></g></svg>",
       4},
      {"groups included from a data: address with percent escapes",
       "<svg><include href='data:,%3Cg%3E%3Cg%3E%3Crect/%3E%3C/g%3E%3C/g%3E' parse='xml'/></svg>",
       5},
      {"groups an entity of a data: document brings",
       "<svg><include href='data:,%3C%21DOCTYPE%20g%20%5B%3C%21ENTITY%20e%20%27%3Cg%3E%3Crect%2F"
       "%3E%3C%2Fg%3E%27%3E%5D%3E%3Cg%3E%26e%3B%3C%2Fg%3E' parse='xml'/></svg>",
       5},
      {"a group included from a data: address in Base64",
       "<svg><include href='data:application/xml;base64,PGc+PHJlY3QvPjwvZz4=' parse='xml'/></svg>",
       4},
      {"groups included from a data: address in UTF-16",
       "<svg><include href='data:application/xml;base64,"
       "//48AGcAPgA8AGcAPgA8AHIAZQBjAHQALwA+ADwALwBnAD4APAAvAGcAPgA=' parse='xml'/></svg>",
       5},
      {"a filter the renderer cannot take",
       "<svg><filter id='f'><feConvolveMatrix order='30'/></filter></svg>", 3},
      {"a pattern of a drawing at a data: address",
       "<svg><rect fill=\"url('data:,%3Csvg%3E%3Cpattern id=%22p%22%3E%3Crect/%3E%3C/pattern%3E"
       "%3C/svg%3E#p')\"/></svg>",
       4},
      {"a use of a group of a drawing at a data: address",
       "<svg><use href='data:,%3Csvg%3E%3Cg id=%22a%22%3E%3Cg%3E%3Crect/%3E%3C/g%3E%3C/g%3E"
       "%3C/svg%3E#a'/></svg>",
       5},
      {"a use of a group of a drawing at a data: address behind a byte-order mark",
       "<svg><use href='data:,%EF%BB%BF%3Csvg%3E%3Cg id=%22a%22%3E%3Cg%3E%3Crect/%3E%3C/g%3E"
       "%3C/g%3E%3C/svg%3E#a'/></svg>",
       5},
      {"a text included from a data: address",
       "<svg><include href='data:,%3Cg%3E%3Cg%3E%3Crect/%3E%3C/g%3E%3C/g%3E' parse='text'/></svg>",
       2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string_view> sheets;
    // The null must be caught before the conversion, because making a string_view from a null
    // pointer is undefined.
    if (row.linked_sheet) sheets.push_back(row.linked_sheet);
    // Depth comes from the text alone, so the scale and canvas are set to 1.
    EXPECT_EQ(svg_cost(row.doc, 1, 1, 1, sheets).depth, row.depth);
  }
}

// Each reference kept costs the scan memory: past a million of them, however few elements hold
// them, it stops, and the drawing is taken to be without end.
TEST(SvgDepth, TooManyReferencesAreWithoutEnd) {
  std::string many;
  // The loop runs to a million inclusive and so writes 1,000,001 rules, one more than the limit
  // allows. At 15 bytes each they make about 15 MB of text.
  for (int i = 0; i <= 1'000'000; ++i)
    many += "a{fill:url(#a)}";
  // No document here has an element with the id the rules name, so references must count as they
  // are read, whether or not they lead anywhere. The last row has a single url() but 2,000,001
  // selectors before it, nearly all empty: a reference counts once for each selector of its rule.
  const struct {
    const char* what;
    // Owned strings, since these texts are built at run time, where the other tables point at
    // literals.
    std::string doc;
    std::string linked_sheet = "";
  } rows[] = {
      {"in a style element", "<svg><style>" + many + "</style></svg>"},
      {"in one attribute", "<svg><rect style='" + many + "'/></svg>"},
      {"in a linked style sheet", "<svg><rect/></svg>", many},
      {"in a rule of many selectors",
       "<svg><style>" + std::string(2'000'000, ',') + "a{fill:url(#a)}</style></svg>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string_view> sheets;
    if (!row.linked_sheet.empty()) sheets.push_back(row.linked_sheet);
    // SIZE_MAX is how a depth without end is reported, so it exceeds whatever finite limit a
    // caller sets.
    EXPECT_EQ(svg_cost(row.doc, 1, 1, 1, sheets).depth, SIZE_MAX);
  }
}

// Entities of a data: document that each stand for the next twice: what they add is counted, not
// expanded, and found too much.
TEST(SvgCost, DataDocumentsWhoseEntitiesStandForTooMuchAreRefused) {
  // The last entity stands for one character and ends the chain. The markup is percent-encoded
  // because it sits in an href between single quotes, where a plain apostrophe would end the
  // value.
  std::string entities = "%3C!ENTITY e30 %27x%27%3E";
  // Each pass makes entity i stand for entity i + 1 twice, so e29 gives 2 characters, e28 gives 4,
  // and e0 gives 2 to the 30th, over a thousand million, from a few kilobytes of text. Expanding
  // them would exhaust time or memory long before a check on the result.
  for (int i = 0; i < 30; ++i)
    entities += fmt::format("%3C!ENTITY e{0} %27%26e{1}%3B%26e{1}%3B%27%3E", i, i + 1);
  // parse='xml' is needed for the entities to matter, as an include taken as text is not read as
  // markup. One reference to e0 sets off the whole chain.
  const std::string doc = "<svg><include href='data:,%3C!DOCTYPE g [" + entities +
                          "]%3E%3Cg%3E%26e0%3B%3C/g%3E' parse='xml'/></svg>";
  // An absent refusal compares unequal to the phrase, so this also fails when nothing is refused.
  // The wording is compared exactly and must change together with the scan's.
  EXPECT_EQ(svg_cost(doc, 1, 1, 1).refusal,
            "entities that stand for more text than a drawing can hold");
}

// Linked drawings join the graph: a reference by name leads to an element of the drawing of that
// name, found relative to the folder of the one that refers to it, or to its top.
TEST(SvgDepth, FollowsReferencesIntoLinkedDrawings) {
  // The row of the shared id shows that a linked drawing counts even when nothing refers to it:
  // its own road, svg, g, g, g, rect, gives 5. Were '#a' looked up in that drawing instead of the
  // one that holds the reference, the road would be svg, use, g, g, g, rect = 6.
  static const struct {
    const char* what;
    const char* doc;
    // Each entry is the text and then its place, relative to the folder of the main drawing, not
    // of the drawing that refers to it. So '../c.svg' written in sub/b.svg has to be resolved to
    // c.svg before it matches.
    std::vector<SvgLinked> linked;
    // A reference without an id leads to the linked drawing's root, which then counts: svg, use,
    // g, image, svg, g, rect = 7. The uses going back and forth pass through both drawings twice
    // without closing a circle, so the road is finite and has 10 elements.
    size_t depth;
    const char* linked_sheet = nullptr;
  } rows[] = {
      {"a use of a group in another drawing",
       "<svg><use href='b.svg#a'/></svg>",
       {{"<svg><g id='a'><g><rect/></g></g></svg>", "b.svg"}},
       5},
      {"uses going back and forth between two drawings",
       "<svg><use href='a.svg#x0'/></svg>",
       {{"<svg><g id='x0'><use href='b.svg#y0'/></g><g id='x1'><use href='b.svg#y1'/></g></svg>",
         "a.svg"},
        {"<svg><g id='y0'><use href='a.svg#x1'/></g><g id='y1'><rect/></g></svg>", "b.svg"}},
       10},
      {"names relative to the folder of the drawing that holds them",
       "<svg><use href='sub/b.svg#a'/></svg>",
       {{"<svg><g id='a'><image href='../c.svg'/></g></svg>", "sub/b.svg"},
        {"<svg><g><rect/></g></svg>", "c.svg"}},
       7},
      {"an id of the same name in another drawing",
       "<svg><defs><rect id='a'/></defs><use href='#a'/></svg>",
       {{"<svg><g id='a'><g><g><rect/></g></g></g></svg>", "b.svg"}},
       5},
      {"a marker a linked style sheet's rule names in another drawing",
       "<svg><use href='b.svg#a'/></svg>",
       {{"<svg><marker id='k'><g><rect/></g></marker><g id='a'><path class='c'/></g></svg>",
         "b.svg"}},
       7,
       ".c { marker-start: url(#k) }"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string_view> sheets;
    if (row.linked_sheet) sheets.push_back(row.linked_sheet);
    // The sheets go along with the linked drawings because their rules apply inside those too: in
    // the last row the path and the marker are both in b.svg, and only the sheet joins them.
    EXPECT_EQ(svg_cost(row.doc, 1, 1, 1, sheets, row.linked).depth, row.depth);
  }
}

}  // namespace
}  // namespace tovik::picture_internal
