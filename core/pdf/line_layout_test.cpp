/*
 * Runs the layout on small pages of text and compares the PDF operators it writes, character for
 * character. Most tests start from the same A4 state and then move y or narrow the page to force a
 * wrap, a cut or a page change. Expected positions follow from the starting y less one line height
 * per line, and the height is the font size times the line spacing. Lines on the last page stay in
 * `contents`, since the layout hands over a page only when it starts another.
 */
#include "core/pdf/line_layout.hpp"

#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovik {
namespace {

constexpr Rgb kBody{0.11, 0.11, 0.14};
constexpr Rgb kLink{0.29, 0.27, 0.95};

// The writer's A4 page: 595.28 × 841.89 points, margin 64, at the top.
PageState a4() {
  PageState page;
  page.page_width = 595.28;
  page.page_height = 841.89;
  page.margin = 64;
  // The layout starts from whatever y it is given, so it has to be set to the top margin here:
  // 841.89 - 64 = 777.89.
  page.y = 841.89 - 64;
  return page;
}

LayoutRun run(std::string text, StandardFont font = StandardFont::helvetica, Rgb colour = kBody) {
  return LayoutRun{std::move(text), colour, font};
}

TEST(LineLayoutTest, OneLine) {
  PageState page = a4();
  const LayoutRun runs[] = {run("Hello world")};
  layout_pdf_text(page, runs, 10.5, 0, 1.45);
  EXPECT_EQ(page.contents,
            "BT 64.00 762.66 Td /F1 10.50 Tf 0.110 0.110 0.140 rg (Hello world) Tj ET\n");
  // The baseline is one whole line height below the top: 10.5 × 1.45 = 15.225.
  EXPECT_DOUBLE_EQ(page.y, 777.89 - 10.5 * 1.45);
  EXPECT_TRUE(page.finished.empty());
}

// The closing finish() writes a line even when no word arrived, so y drops by 10 × 1.5 = 15 while
// nothing is printed.
TEST(LineLayoutTest, NothingToSetStillTakesOneLine) {
  const std::vector<std::vector<LayoutRun>> inputs = {{}, {run("")}, {run(""), run("")}};
  for (const auto& runs : inputs) {
    PageState page = a4();
    layout_pdf_text(page, runs, 10, 0, 1.5);
    EXPECT_EQ(page.contents, "") << runs.size();
    EXPECT_DOUBLE_EQ(page.y, 777.89 - 15) << runs.size();
  }
  // The marker is written before the line is checked for text, so an empty list item still shows
  // its bullet. It stands at 64 + 18 - 16 = 66.
  PageState page = a4();
  layout_pdf_text(page, {}, 10, 18, 1.5, "\u2022");
  EXPECT_EQ(page.contents, "BT /F1 10.00 Tf 0.2 0.2 0.25 rg 66.00 762.89 Td (\\225) Tj ET\n");
}

TEST(LineLayoutTest, LineFeedsMakeLines) {
  PageState page = a4();
  const LayoutRun runs[] = {run("a\n\nb")};
  layout_pdf_text(page, runs, 10, 0, 2);
  EXPECT_EQ(page.contents,
            "BT 64.00 757.89 Td /F1 10.00 Tf 0.110 0.110 0.140 rg (a) Tj ET\n"
            "BT 64.00 717.89 Td /F1 10.00 Tf 0.110 0.110 0.140 rg (b) Tj ET\n");
  EXPECT_DOUBLE_EQ(page.y, 777.89 - 60);
}

TEST(LineLayoutTest, TrailingSpacesAreNotWritten) {
  PageState page = a4();
  const LayoutRun runs[] = {run("end   "), run("  ", StandardFont::helvetica_bold)};
  layout_pdf_text(page, runs, 10, 0, 1);
  // Only the last group loses its white space; a group of nothing but spaces stays.
  EXPECT_EQ(page.contents,
            "BT 64.00 767.89 Td /F1 10.00 Tf 0.110 0.110 0.140 rg (end   ) Tj "
            "/F2 10.00 Tf 0.110 0.110 0.140 rg () Tj ET\n");

  // A line with only white space writes no operators at all, unlike the emptied bold group above,
  // which shares its line with visible text.
  PageState blank = a4();
  const LayoutRun spaces[] = {run("   \t ")};
  layout_pdf_text(blank, spaces, 10, 0, 1);
  EXPECT_EQ(blank.contents, "");
  EXPECT_DOUBLE_EQ(blank.y, 767.89);
}

TEST(LineLayoutTest, WordsWrapAtTheAvailableWidth) {
  // At 10 points an "m" is 8.33 wide; 56 of them (466.48) fit in 467.28 beside nothing else.
  PageState page = a4();
  // The first word and its space take 416.50 + 2.78 = 419.28, and six more m's (49.98) would make
  // 469.26, over the 467.28 available. The space at the break is trimmed from the first line.
  const LayoutRun runs[] = {run(std::string(50, 'm') + " " + std::string(6, 'm') + " mm")};
  layout_pdf_text(page, runs, 10, 0, 1);
  EXPECT_EQ(page.contents, "BT 64.00 767.89 Td /F1 10.00 Tf 0.110 0.110 0.140 rg (" +
                               std::string(50, 'm') +
                               ") Tj ET\n"
                               "BT 64.00 757.89 Td /F1 10.00 Tf 0.110 0.110 0.140 rg (" +
                               std::string(6, 'm') + " mm) Tj ET\n");
}

TEST(LineLayoutTest, TrailingSpaceDoesNotPushAWordOver) {
  // After "m " (11.11) the 55 m's (458.15) fit only without their trailing space (2.78).
  PageState page = a4();
  // The extra 0.001 keeps rounding in the sums from deciding the result.
  page.page_width = 128 + 11.11 + 458.15 + 0.001;
  const LayoutRun runs[] = {run("m "), run(std::string(55, 'm') + " ")};
  layout_pdf_text(page, runs, 10, 0, 1);
  // The first "ET" ending is also the end of the contents, so exactly one line was written.
  EXPECT_EQ(page.contents.find("ET\n"), page.contents.size() - 3) << page.contents;
}

TEST(LineLayoutTest, LongWordIsCut) {
  PageState page = a4();
  const LayoutRun runs[] = {run(std::string(120, 'x'), StandardFont::courier)};
  layout_pdf_text(page, runs, 9, 0, 1.5);
  EXPECT_EQ(page.contents, "BT 64.00 764.39 Td /F5 9.00 Tf 0.110 0.110 0.140 rg (" +
                               std::string(86, 'x') +
                               ") Tj ET\n"
                               "BT 64.00 750.89 Td /F5 9.00 Tf 0.110 0.110 0.140 rg (" +
                               std::string(34, 'x') + ") Tj ET\n");
}

TEST(LineLayoutTest, CutKeepsWholeCharacters) {
  // "é" is two bytes of UTF-8 and one WinAnsi byte; a cut never falls between the two.
  PageState page = a4();
  // Three characters fill the 18 points exactly, which counts as fitting: a cut needs the sum to
  // go over the width.
  page.page_width = 128 + 3 * 6;  // three Courier characters at 10 points
  const LayoutRun runs[] = {run("\u00e9\u00e9\u00e9\u00e9\u00e9", StandardFont::courier)};
  layout_pdf_text(page, runs, 10, 0, 1);
  EXPECT_EQ(page.contents,
            "BT 64.00 767.89 Td /F5 10.00 Tf 0.110 0.110 0.140 rg (\\351\\351\\351) Tj ET\n"
            "BT 64.00 757.89 Td /F5 10.00 Tf 0.110 0.110 0.140 rg (\\351\\351) Tj ET\n");
}

// A cut needs at least one character before it, so a first character wider than the line is placed
// anyway. Without that rule the cutting would make no progress.
TEST(LineLayoutTest, OneCharacterTooWideOverflows) {
  PageState page = a4();
  page.page_width = 128 + 5;
  const LayoutRun runs[] = {run("W")};
  layout_pdf_text(page, runs, 10, 0, 1);
  EXPECT_EQ(page.contents, "BT 64.00 767.89 Td /F1 10.00 Tf 0.110 0.110 0.140 rg (W) Tj ET\n");
}

// Words end only at a space or a line feed, so the tab stays inside its word and the break falls
// before "c".
TEST(LineLayoutTest, TabIsASpaceButNoBreak) {
  // "a\tb" is one word 278 + 278 + 556 wide; the tab prints as a space.
  PageState page = a4();
  page.page_width = 128 + 11.12 + 5.56 + 0.01;  // "a\tb" fits, "a\tb" + " c" does not
  const LayoutRun runs[] = {run("a\tb c")};
  layout_pdf_text(page, runs, 10, 0, 1);
  EXPECT_EQ(page.contents,
            "BT 64.00 767.89 Td /F1 10.00 Tf 0.110 0.110 0.140 rg (a b) Tj ET\n"
            "BT 64.00 757.89 Td /F1 10.00 Tf 0.110 0.110 0.140 rg (c) Tj ET\n");
}

// "plain " and "more " come from separate strings but share font and colour, so they are written
// as one group. The link has the same font and still gets its own group for its colour. Inner
// groups keep their trailing space, which separates them from the next.
TEST(LineLayoutTest, GroupsByFontAndColour) {
  PageState page = a4();
  const LayoutRun runs[] = {run("Bold ", StandardFont::helvetica_bold), run("plain "), run("more "),
                            run("link", StandardFont::helvetica, kLink)};
  layout_pdf_text(page, runs, 12, 0, 1);
  EXPECT_EQ(page.contents,
            "BT 64.00 765.89 Td /F2 12.00 Tf 0.110 0.110 0.140 rg (Bold ) Tj "
            "/F1 12.00 Tf 0.110 0.110 0.140 rg (plain more ) Tj "
            "/F1 12.00 Tf 0.290 0.270 0.950 rg (link) Tj ET\n");
}

// The text of both lines starts at 64 + 18 = 82, so the second line aligns with the first, not
// with the marker. Parentheses in the text arrive escaped.
TEST(LineLayoutTest, MarkerStandsBeforeTheFirstLineOnly) {
  PageState page = a4();
  const LayoutRun runs[] = {run("one\ntwo (2)")};
  layout_pdf_text(page, runs, 10.5, 18, 1.45, "12.");
  EXPECT_EQ(page.contents,
            "BT /F1 10.50 Tf 0.2 0.2 0.25 rg 66.00 762.66 Td (12.) Tj ET\n"
            "BT 82.00 762.66 Td /F1 10.50 Tf 0.110 0.110 0.140 rg (one) Tj ET\n"
            "BT 82.00 747.44 Td /F1 10.50 Tf 0.110 0.110 0.140 rg (two \\(2\\)) Tj ET\n");
}

TEST(LineLayoutTest, FullPageMovesOn) {
  PageState page = a4();
  // From y = 89 the lines go to 79 and 69; a third would reach 59, below the margin of 64, so it
  // opens a new page.
  page.y = 64 + 25;  // room for two lines of 10 and not a third
  const LayoutRun runs[] = {run("1\n2\n3\n4")};
  layout_pdf_text(page, runs, 10, 0, 1);
  ASSERT_EQ(page.finished.size(), 1u);
  EXPECT_EQ(page.finished[0],
            "BT 64.00 79.00 Td /F1 10.00 Tf 0.110 0.110 0.140 rg (1) Tj ET\n"
            "BT 64.00 69.00 Td /F1 10.00 Tf 0.110 0.110 0.140 rg (2) Tj ET\n");
  EXPECT_EQ(page.contents,
            "BT 64.00 767.89 Td /F1 10.00 Tf 0.110 0.110 0.140 rg (3) Tj ET\n"
            "BT 64.00 757.89 Td /F1 10.00 Tf 0.110 0.110 0.140 rg (4) Tj ET\n");
}

// A line is 500 × 2 = 1000 points high and fits on no page. The page changes only when y is below
// the top margin, so each line gets one fresh page and is set at 777.89 - 1000 = -222.11 there.
TEST(LineLayoutTest, LineTallerThanThePageIsSetAtTheTop) {
  PageState page = a4();
  page.y = 100;
  const LayoutRun runs[] = {run("i\ni")};
  layout_pdf_text(page, runs, 500, 0, 2);
  // The first line moves to a new page; there it stays, and so does the second on the next.
  ASSERT_EQ(page.finished.size(), 2u);
  // The starting page had y at 100 and no text, so it is finished empty.
  EXPECT_EQ(page.finished[0], "");
  EXPECT_EQ(page.finished[1], "BT 64.00 -222.11 Td /F1 500.00 Tf 0.110 0.110 0.140 rg (i) Tj ET\n");
  EXPECT_EQ(page.contents, "BT 64.00 -222.11 Td /F1 500.00 Tf 0.110 0.110 0.140 rg (i) Tj ET\n");
}

// Pages handed on as they finish are not kept; the lines on them are the same.
TEST(LineLayoutTest, FinishedPagesGoToTheirTaker) {
  PageState page = a4();
  page.y = 64 + 25;
  std::vector<std::string> taken;
  // The callback receives the page by value and may keep it. It is called only for pages that are
  // followed by another, so the caller takes the last one from `contents`.
  page.page_done = [&](std::string contents) { taken.push_back(std::move(contents)); };
  const LayoutRun runs[] = {run("1\n2\n3\n4")};
  layout_pdf_text(page, runs, 10, 0, 1);
  EXPECT_TRUE(page.finished.empty());
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0],
            "BT 64.00 79.00 Td /F1 10.00 Tf 0.110 0.110 0.140 rg (1) Tj ET\n"
            "BT 64.00 69.00 Td /F1 10.00 Tf 0.110 0.110 0.140 rg (2) Tj ET\n");
  EXPECT_EQ(page.contents,
            "BT 64.00 767.89 Td /F1 10.00 Tf 0.110 0.110 0.140 rg (3) Tj ET\n"
            "BT 64.00 757.89 Td /F1 10.00 Tf 0.110 0.110 0.140 rg (4) Tj ET\n");
}

// The stop is checked before each word and again before the last line is written. A request made
// beforehand therefore leaves the contents empty and y exactly where it was, though the first word
// alone would fill many lines.
TEST(LineLayoutTest, StopLeavesTheRestUnset) {
  std::stop_source stop;
  stop.request_stop();
  PageState page = a4();
  page.stop = stop.get_token();
  const LayoutRun runs[] = {run(std::string(5000, 'w') + " more\nlines")};
  layout_pdf_text(page, runs, 10, 0, 1);
  EXPECT_TRUE(page.finished.empty());
  EXPECT_EQ(page.contents, "");
  EXPECT_EQ(page.y, 841.89 - 64);
}

}  // namespace
}  // namespace tovik
