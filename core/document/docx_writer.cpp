/*
 * Turns document blocks into the bytes of a Word package and publishes them as a file. Each block
 * first becomes a DocxParagraph, a plain description of style, indent and runs, and only then XML
 * text, so the choice of looks and the writing of markup stay apart. docx_package joins that XML
 * with the fixed parts and the generated styles in a ZIP held in memory, and write_docx saves the
 * result. Style identifiers and part names recur in several strings here and must agree.
 */
#include "core/document/docx_writer.hpp"

#include <string_view>
#include <type_traits>

#include <fmt/core.h>

#include "core/base/output_file.hpp"
#include "core/document/internal/markup_escape.hpp"
#include "core/document/internal/zip_io.hpp"

namespace tovik {

namespace {

constexpr std::string_view kCourier = "Courier New";
// In half-points, as w:sz counts them: 20 is 10 pt.
constexpr uint32_t kCodeSize = 20;
// styles_xml spells this identifier out again, so the two must change together. It has to contain
// "list" for the reader to see a list item.
constexpr std::string_view kListStyle = "ListParagraph";

// Sizes are in half-points, so level 1 is 20 pt. Levels 5 and 6, and any value outside 1 to 6, get
// 12 pt.
uint32_t docx_heading_size(uint8_t level) {
  switch (level) {
    case 1:
      return 40;
    case 2:
      return 32;
    case 3:
      return 28;
    case 4:
      return 26;
    default:
      return 24;
  }
}

// Text and attribute content: "&", "<", ">" and the double quotation mark escaped, characters
// XML forbids left out, bytes that are not UTF-8 as U+FFFD.
void append_escaped(std::string& out, std::string_view text) {
  document_internal::append_markup_escaped(out, text, {.quotes = true, .xml_characters = true});
}

// Appends one text more than there are line feeds, with a break between neighbours: "a\nb" gives
// a, break, b; "a\n" gives a, break and an empty text; an empty string gives one empty text.
void cut_at_line_feeds(std::string_view text, std::vector<DocxContent>& content) {
  for (bool first = true;; first = false) {
    if (!first) content.emplace_back(DocxLineBreak{});
    size_t end = text.find('\n');
    content.emplace_back(DocxText{std::string(text.substr(0, end))});
    // With no line feed left, end is npos and substr has already taken the whole rest.
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// The text is not cut at line feeds, so this suits short fixed texts such as markers and the rule.
DocxRun text_run(std::string text) {
  DocxRun run;
  run.content.emplace_back(DocxText{std::move(text)});
  return run;
}

struct DocxParagraph {
  std::optional<std::string> style;
  // In twentieths of a point, the unit of w:ind: 360 is 18 pt.
  std::optional<uint32_t> indent;
  std::vector<DocxRun> runs;
};

// Picks the branch at compile time for each block type. The static_assert in the last branch makes
// a new block type a compile error here until it gets a branch of its own.
DocxParagraph paragraph_of(const Block& b) {
  return std::visit(
      [](const auto& v) -> DocxParagraph {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, block::Heading>) {
          // styles_xml defines Heading1 to Heading6, so a level outside 1 to 6 would name a style
          // the package doesn't have.
          return {fmt::format("Heading{}", v.level), std::nullopt,
                  docx_runs(v.runs, true, docx_heading_size(v.level))};
        } else if constexpr (std::is_same_v<T, block::Paragraph>) {
          return {std::nullopt, std::nullopt, docx_runs(v.runs, false, std::nullopt)};
        } else if constexpr (std::is_same_v<T, block::ListItem>) {
          // The style names the paragraph a list item for readers (ours among them), since
          // the marker is plain text and no numbering is defined.
          DocxParagraph p{std::string(kListStyle), 360, {}};
          // The marker is a separate plain run ahead of the item's text, so bold or italic text
          // doesn't affect it. Number 12 gives "12." and a tab.
          p.runs.push_back(text_run(v.number ? fmt::format("{}.\t", *v.number) : "\u2022\t"));
          // The temporary vector lives until the loop ends, so its runs can be moved out instead
          // of copied.
          for (DocxRun& run : docx_runs(v.runs, false, std::nullopt))
            p.runs.push_back(std::move(run));
          return p;
        } else if constexpr (std::is_same_v<T, block::Quote>) {
          // No style is named: the indent and the italics alone mark the quotation.
          DocxParagraph p{std::nullopt, 720, docx_runs(v.runs, false, std::nullopt)};
          for (DocxRun& run : p.runs)
            run.italic = true;
          return p;
        } else if constexpr (std::is_same_v<T, block::Code>) {
          // The whole block is one run, with its lines parted by breaks, so code stays a single
          // paragraph.
          DocxRun run;
          run.fonts = courier_font_hansi(courier_font_ascii({}));
          run.size = kCodeSize;
          cut_at_line_feeds(v.text, run.content);
          return {std::nullopt, std::nullopt, {std::move(run)}};
        } else if constexpr (std::is_same_v<T, block::Rule>) {
          return {std::nullopt, std::nullopt, {text_run("\u2014\u2014\u2014")}};
        } else {
          static_assert(std::is_same_v<T, block::PageBreak>);
          // The break is the paragraph's only content, without even an empty text beside it.
          DocxRun run;
          run.content.emplace_back(DocxPageBreak{});
          return {std::nullopt, std::nullopt, {std::move(run)}};
        }
      },
      b);
}

// Writes properties before content, since w:rPr must be the first child of w:r, and leaves w:rPr
// out when nothing is set. Within it the elements follow the schema's order: fonts, bold, italic,
// size.
void append_run(std::string& out, const DocxRun& run) {
  out += "<w:r>";
  bool has_fonts = run.fonts.ascii || run.fonts.hansi;
  if (run.bold || run.italic || run.size || has_fonts) {
    out += "<w:rPr>";
    if (has_fonts) {
      out += "<w:rFonts";
      if (run.fonts.ascii) {
        out += " w:ascii=\"";
        append_escaped(out, *run.fonts.ascii);
        out += '"';
      }
      if (run.fonts.hansi) {
        out += " w:hAnsi=\"";
        append_escaped(out, *run.fonts.hansi);
        out += '"';
      }
      out += "/>";
    }
    // Word takes bold, italic and size for complex scripts such as Arabic and Hebrew from the
    // separate Cs elements, so each property is written twice.
    if (run.bold) out += "<w:b/><w:bCs/>";
    if (run.italic) out += "<w:i/><w:iCs/>";
    if (run.size) out += fmt::format("<w:sz w:val=\"{0}\"/><w:szCs w:val=\"{0}\"/>", *run.size);
    out += "</w:rPr>";
  }
  for (const DocxContent& content : run.content) {
    if (const auto* text = std::get_if<DocxText>(&content)) {
      // Without xml:space Word drops blanks at the ends of a text, and "plain " followed by "bold"
      // would run together.
      out += "<w:t xml:space=\"preserve\">";
      append_escaped(out, text->text);
      out += "</w:t>";
    } else if (std::holds_alternative<DocxLineBreak>(content)) {
      out += "<w:br w:type=\"textWrapping\"/>";
    } else {
      // The last alternative is taken without a test, so a new kind of DocxContent would come out
      // as a page break until it is handled above.
      out += "<w:br w:type=\"page\"/>";
    }
  }
  out += "</w:r>";
}

// w:pPr must come before the runs. The style goes in unescaped, which works because paragraph_of
// makes only HeadingN and ListParagraph.
void append_paragraph(std::string& out, const DocxParagraph& p) {
  out += "<w:p>";
  if (p.style || p.indent) {
    out += "<w:pPr>";
    if (p.style) out += fmt::format("<w:pStyle w:val=\"{}\"/>", *p.style);
    if (p.indent) out += fmt::format("<w:ind w:left=\"{}\"/>", *p.indent);
    out += "</w:pPr>";
  }
  for (const DocxRun& run : p.runs)
    append_run(out, run);
  out += "</w:p>";
}

constexpr std::string_view kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMainNamespace =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// The defaults go by file extension; the overrides give the two word parts their exact types.
// Their names must match those in docx_package, with a leading slash added.
constexpr std::string_view kContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "</Types>";

constexpr std::string_view kPackageRelationships =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "</Relationships>";

// Targets are relative to the folder of the part they belong to, so styles.xml here means
// word/styles.xml, while the package's own relationships above start at the root.
constexpr std::string_view kDocumentRelationships =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "</Relationships>";

std::string styles_xml() {
  std::string out(kXmlDeclaration);
  out += fmt::format("<w:styles xmlns:w=\"{}\">", kMainNamespace);
  out +=
      "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
      "<w:name w:val=\"Normal\"/><w:qFormat/></w:style>";
  out +=
      "<w:style w:type=\"paragraph\" w:styleId=\"ListParagraph\"><w:name w:val=\"List "
      "Paragraph\"/><w:basedOn w:val=\"Normal\"/><w:qFormat/></w:style>";
  // Outline levels count from 0, hence the second argument: Heading1 gets 0 and Heading6 gets 5.
  // Spacing is in twentieths of a point, 12 pt before and 6 pt after.
  for (int level = 1; level <= 6; ++level) {
    out += fmt::format(
        "<w:style w:type=\"paragraph\" w:styleId=\"Heading{0}\"><w:name w:val=\"heading {0}\"/>"
        "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"9\"/>"
        "<w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before=\"240\" w:after=\"120\"/>"
        "<w:outlineLvl w:val=\"{1}\"/></w:pPr></w:style>",
        level, level - 1);
  }
  out += "</w:styles>";
  return out;
}

}  // namespace

// Takes and returns the fonts by value and leaves the other slot as it was, so the two calls can
// be nested to fill both.
RunFonts courier_font_ascii(RunFonts fonts) {
  fonts.ascii = std::string(kCourier);
  return fonts;
}

RunFonts courier_font_hansi(RunFonts fonts) {
  fonts.hansi = std::string(kCourier);
  return fonts;
}

std::vector<DocxRun> docx_runs(const Runs& runs, bool force_bold, std::optional<uint32_t> size) {
  std::vector<DocxRun> out;
  out.reserve(runs.size());
  // The loop variable hides the helper function text_run within this loop.
  for (const TextRun& text_run : runs) {
    DocxRun run;
    cut_at_line_feeds(text_run.text, run.content);
    run.bold = text_run.bold || force_bold;
    run.italic = text_run.italic;
    if (text_run.code) run.fonts = courier_font_hansi(courier_font_ascii(run.fonts));
    run.size = size;
    out.push_back(std::move(run));
  }
  return out;
}

// An empty document still gives a complete part, with an empty body.
std::string docx_document_xml(const Document& blocks) {
  std::string out(kXmlDeclaration);
  out += fmt::format("<w:document xmlns:w=\"{}\"><w:body>", kMainNamespace);
  for (const Block& b : blocks)
    append_paragraph(out, paragraph_of(b));
  out += "</w:body></w:document>";
  return out;
}

Result<std::string> docx_package(const Document& blocks) {
  document_internal::MemoryZip zip;
  std::pair<const char*, std::string> parts[] = {
      {"[Content_Types].xml", std::string(kXmlDeclaration) + std::string(kContentTypes)},
      {"_rels/.rels", std::string(kXmlDeclaration) + std::string(kPackageRelationships)},
      {"word/document.xml", docx_document_xml(blocks)},
      {"word/_rels/document.xml.rels",
       std::string(kXmlDeclaration) + std::string(kDocumentRelationships)},
      {"word/styles.xml", styles_xml()},
  };
  // Stops at the first part that can't be added and passes its error on; no partial package is
  // returned.
  for (const auto& [name, content] : parts) {
    auto added = zip.add(name, content);
    if (!added) return fail(std::move(added).error());
  }
  return zip.finish();
}

Result<std::filesystem::path> write_docx(const Document& blocks,
                                         const std::filesystem::path& output) {
  // The package is complete in memory before the output is touched, so a packing failure creates
  // no file.
  auto package = docx_package(blocks);
  if (!package) return fail(std::move(package).error());
  return write_new_file(output, *package);
}

}  // namespace tovik
