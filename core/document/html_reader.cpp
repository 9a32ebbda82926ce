/*
 * Turns HTML text into document blocks. A scan of the tags first bounds the nesting, and a page
 * over the limit goes to the Markdown reader. Otherwise gumbo builds a tree and HtmlWalk goes
 * through it depth first, calling enter before a node's children and leave after them. Text
 * gathers in pending_, becomes a run in runs_ when formatting changes, and the runs become a block
 * at the edges of block elements. Each flush must therefore come before the change of state it
 * precedes, or the text would take the new formatting or block kind.
 */
#include "core/document/html_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <gumbo.h>

#include "core/base/utf8.hpp"
#include "core/document/internal/block_context.hpp"
#include "core/document/markdown_reader.hpp"
#include "core/text/white_space.hpp"

namespace tovik {

namespace {

// Changes only A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through.
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A no-break space is not in the set, so it is neither collapsed nor trimmed as HTML white space.
bool is_html_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Elements that never hold others, or whose end tag the parser supplies when the next one of
// their kind (or their container's end) comes: neither makes the tree deeper.
constexpr std::array<std::string_view, 36> kNotNesting = {
    "area",  "base",  "br",     "col",      "embed",    "hr",   "img",  "input", "link",
    "meta",  "param", "source", "track",    "wbr",      "p",    "li",   "dt",    "dd",
    "tr",    "td",    "th",     "option",   "optgroup", "rb",   "rt",   "rp",    "rtc",
    "tbody", "thead", "tfoot",  "colgroup", "caption",  "html", "head", "body",  "!doctype"};

// Only the text is lowered, so the needle must already be in lower case. The sum in the loop
// condition avoids the unsigned wrap that a subtraction would give when the needle is longer than
// the text.
size_t find_ascii_ci(std::string_view text, std::string_view needle, size_t from) {
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    bool match = true;
    for (size_t k = 0; k < needle.size() && match; ++k)
      match = ascii_lower(text[i + k]) == needle[k];
    if (match) return i;
  }
  return std::string_view::npos;
}

// Which elements are left out with everything inside them.
bool is_left_out(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_TEMPLATE:
      return true;
    default:
      return false;
  }
}

// Elements that end the block before them and their own. Table cells are absent on purpose of the
// row: a tr makes one paragraph, and its cells are runs within it.
bool is_block(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_CAPTION:
      return true;
    default:
      return false;
  }
}

// Tells a missing attribute (nullopt) from an empty one. The view points into gumbo's tree, so it
// must not outlive the parser output.
std::optional<std::string_view> attribute(const GumboElement& element, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&element.attributes, name);
  if (a == nullptr) return std::nullopt;
  return std::string_view(a->value);
}

// Serves for one walk, since walk moves the finished blocks out. The depth counters and the
// context must be balanced between enter and leave, which holds because leave follows exactly when
// enter returned true.
class HtmlWalk {
 public:
  Document walk(const GumboNode* root) {
    struct Frame {
      const GumboNode* node;
      unsigned next_child;
    };
    // An explicit stack keeps deep pages off the call stack.
    std::vector<Frame> stack;
    if (enter(root)) stack.push_back({root, 0});
    while (!stack.empty()) {
      Frame& top = stack.back();
      // The root is a document node, not an element. Reading its children this way works because
      // gumbo's document and element structures both begin with the children vector.
      const GumboVector& children = top.node->v.element.children;
      if (top.next_child < children.length) {
        const auto* child = static_cast<const GumboNode*>(children.data[top.next_child++]);
        // The push may move the frames, so `top` must not be used after it.
        if (enter(child)) stack.push_back({child, 0});
      } else {
        leave(top.node);
        stack.pop_back();
      }
    }
    flush_block();
    return std::move(blocks_);
  }

 private:
  // Handles the start of a node; true when its children are to be walked.
  bool enter(const GumboNode* node) {
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        // gumbo writes a numeric reference past the 32-bit range as bytes that are not UTF-8.
        text(lossy_utf8(node->v.text.text));
        return false;
      case GUMBO_NODE_DOCUMENT:
        return true;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        break;
      default:
        return false;
    }
    const GumboElement& element = node->v.element;
    GumboTag tag = element.tag;
    if (is_left_out(tag)) return false;
    // Inside preformatted text no element changes formatting or starts a block. Only br and the
    // pre count matter, and leave skips the same elements, so the other counters stay balanced.
    if (code_) {
      if (tag == GUMBO_TAG_BR) code_->push_back('\n');
      if (tag == GUMBO_TAG_PRE) ++pre_depth_;
      return true;
    }
    if (is_block(tag)) {
      // Text goes into runs first, then the runs into a block, all under the context of the
      // surrounding element, before the switch below changes it.
      flush_text();
      flush_block();
    }
    if (auto style = attribute(element, "style");
        style && style->find("page-break") != std::string_view::npos) {
      flush_text();
      blocks_.push_back(block::PageBreak{});
    }
    switch (tag) {
      case GUMBO_TAG_H1:
      case GUMBO_TAG_H2:
      case GUMBO_TAG_H3:
      case GUMBO_TAG_H4:
      case GUMBO_TAG_H5:
      case GUMBO_TAG_H6:
        where_.in_heading = true;
        // Relies on gumbo numbering the tags h1 to h6 in a row, so h3 gives 3.
        where_.heading_level = static_cast<uint8_t>(tag - GUMBO_TAG_H1 + 1);
        break;
      case GUMBO_TAG_BLOCKQUOTE:
        ++where_.quote_depth;
        break;
      case GUMBO_TAG_UL:
        where_.lists.push_back(std::nullopt);
        break;
      case GUMBO_TAG_OL: {
        uint64_t start = 1;
        if (auto value = attribute(element, "start")) {
          uint64_t n = 0;
          auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
          // The whole value must be a number: "7" starts at 7, while "3a", "-2", an empty value or
          // one above 999999999 leaves the start at 1.
          if (ec == std::errc() && end == value->data() + value->size() && n <= 999999999)
            start = n;
        }
        where_.lists.push_back(start);
        break;
      }
      case GUMBO_TAG_PRE:
        code_.emplace();
        pre_depth_ = 1;
        break;
      case GUMBO_TAG_HR:
        blocks_.push_back(block::Rule{});
        break;
      case GUMBO_TAG_BR:
        flush_text();
        push_run("\n");
        break;
      case GUMBO_TAG_STRONG:
      case GUMBO_TAG_B:
        // Text before the tag must not turn bold. In "a<b>c</b>" the "a" becomes a run while the
        // depth is 0, and "c" is flushed at the end tag while it is 1.
        flush_text();
        ++strong_depth_;
        break;
      case GUMBO_TAG_EM:
      case GUMBO_TAG_I:
        flush_text();
        ++emphasis_depth_;
        break;
      case GUMBO_TAG_CODE:
      case GUMBO_TAG_KBD:
      case GUMBO_TAG_SAMP:
      case GUMBO_TAG_TT:
        flush_text();
        ++code_depth_;
        break;
      case GUMBO_TAG_A:
        flush_text();
        if (auto href = attribute(element, "href")) link_ = lossy_utf8(*href);
        break;
      default:
        break;
    }
    return true;
  }

  void leave(const GumboNode* node) {
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) return;
    GumboTag tag = node->v.element.tag;
    // Inside preformatted text only the outermost pre's end counts.
    if (code_ && (tag != GUMBO_TAG_PRE || --pre_depth_ > 0)) return;
    switch (tag) {
      case GUMBO_TAG_H1:
      case GUMBO_TAG_H2:
      case GUMBO_TAG_H3:
      case GUMBO_TAG_H4:
      case GUMBO_TAG_H5:
      case GUMBO_TAG_H6:
        // The heading's runs must be flushed while in_heading still holds, or they would not come
        // out as a heading.
        flush_text();
        flush_block();
        where_.in_heading = false;
        break;
      case GUMBO_TAG_BLOCKQUOTE:
        flush_text();
        flush_block();
        --where_.quote_depth;
        break;
      case GUMBO_TAG_UL:
      case GUMBO_TAG_OL:
        flush_text();
        flush_block();
        if (!where_.lists.empty()) where_.lists.pop_back();
        break;
      case GUMBO_TAG_PRE:
        document_internal::append_code_block(blocks_, std::move(*code_));
        code_.reset();
        break;
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH:
        flush_text();
        // Cell " a " loses its outer spaces and is followed by a run of two spaces. Setting the
        // flag afterwards makes the next cell drop its leading white space.
        drop_trailing_space();
        push_run("  ");
        last_was_space_ = true;
        break;
      case GUMBO_TAG_STRONG:
      case GUMBO_TAG_B:
        flush_text();
        --strong_depth_;
        break;
      case GUMBO_TAG_EM:
      case GUMBO_TAG_I:
        flush_text();
        --emphasis_depth_;
        break;
      case GUMBO_TAG_CODE:
      case GUMBO_TAG_KBD:
      case GUMBO_TAG_SAMP:
      case GUMBO_TAG_TT:
        flush_text();
        --code_depth_;
        break;
      case GUMBO_TAG_A:
        flush_text();
        link_.reset();
        break;
      default:
        if (is_block(tag)) {
          flush_text();
          flush_block();
        }
        break;
    }
  }

  // Text as a browser shows it: every stretch of HTML white space one space, none at the start
  // of a block or after another space.
  void text(std::string_view raw) {
    if (code_) {
      code_->append(raw);
      return;
    }
    // The flag lives across runs, so a space before an inline tag swallows one after it. "  one\n
    // two\t" gives "one two ", whose last space goes when the block ends.
    for (char c : raw) {
      if (is_html_space(c)) {
        if (!last_was_space_) pending_.push_back(' ');
        last_was_space_ = true;
      } else {
        pending_.push_back(c);
        last_was_space_ = false;
      }
    }
  }

  void flush_text() {
    if (pending_.empty()) return;
    std::string text = std::move(pending_);
    // A moved-from string has no specified content, so it is cleared before more text is added.
    pending_.clear();
    push_run(std::move(text));
  }

  void push_run(std::string text) {
    runs_.push_back(
        TextRun{std::move(text), link_, strong_depth_ > 0, emphasis_depth_ > 0, code_depth_ > 0});
  }

  // A space that ends a block or a cell is not shown.
  void drop_trailing_space() {
    // A run of exactly two spaces is a cell's ending and stays. Elsewhere white space is already
    // collapsed, so removing one space is enough, and a run left empty goes with it.
    if (runs_.empty() || runs_.back().text == "  " || !runs_.back().text.ends_with(' ')) return;
    runs_.back().text.pop_back();
    if (runs_.back().text.empty()) runs_.pop_back();
  }

  void flush_block() {
    // Makes the next block drop its leading white space. Callers flush pending text first, since
    // only finished runs are handed over here.
    last_was_space_ = true;
    drop_trailing_space();
    where_.flush(blocks_, runs_);
  }

  Document blocks_;
  Runs runs_;
  document_internal::BlockContext where_;
  std::string pending_;
  bool last_was_space_ = true;
  std::optional<std::string> link_;
  std::optional<std::string> code_;
  // Counts open pre elements: "<pre>a<pre>b</pre>c</pre>" goes 1, 2, 1, 0 and gives one block
  // "abc".
  int32_t pre_depth_ = 0;
  // Depths rather than flags, so that text after an inner em or i stays italic while an outer one
  // is still open.
  int32_t emphasis_depth_ = 0;
  int32_t strong_depth_ = 0;
  int32_t code_depth_ = 0;
};

bool ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// One past the '>' that ends the tag whose attributes start at `i`, as the tokenizer reads them:
// a quote opens a value only after an attribute's "=", and runs to the same quote.
size_t tag_end(std::string_view text, size_t i) {
  while (i < text.size()) {
    const char c = text[i];
    if (c == '>') return i + 1;
    if (c != '=') {
      ++i;
      continue;
    }
    ++i;
    while (i < text.size() && is_html_space(text[i]))
      ++i;
    // In `a=x"y>` the value starts without a quote, so the later quote is an ordinary character
    // and the '>' ends the tag. A quote never closed takes the rest of the text.
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
      const size_t close = text.find(text[i], i + 1);
      if (close == std::string_view::npos) return text.size();
      i = close + 1;
    }
  }
  return text.size();
}

}  // namespace

size_t html_nesting_bound(std::string_view text) {
  // Open elements counted by name, with `depth` as their sum. Order is ignored, so an end tag
  // lowers the depth even when other elements were opened after its own.
  std::unordered_map<std::string, size_t> open;
  size_t depth = 0, deepest = 0;
  size_t i = 0;
  while ((i = text.find('<', i)) != std::string_view::npos) {
    ++i;
    if (text.substr(i).starts_with("!--")) {
      size_t end = text.find("-->", i + 3);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    bool closing = i < text.size() && text[i] == '/';
    if (closing) ++i;
    // Only a letter starts a tag's name; "a < b" and "<3" are text.
    if (i >= text.size() || !ascii_letter(text[i])) continue;
    size_t start = i;
    while (i < text.size() && !is_html_space(text[i]) && text[i] != '>' && text[i] != '/')
      ++i;
    std::string name(text.substr(start, i - start));
    for (char& c : name)
      c = ascii_lower(c);
    // The tag's attributes, whose quoted values may hold anything that looks like a tag.
    i = tag_end(text, i);
    if (!closing && (name == "script" || name == "style" || name == "svg" || name == "math")) {
      size_t end = find_ascii_ci(text, "</" + name, i);
      if (end == std::string_view::npos) break;
      // Stops at the '<' of the end tag, which the next round reads as a closing tag. Its start
      // was never counted, so it changes nothing.
      i = end;
      continue;
    }
    if (std::find(kNotNesting.begin(), kNotNesting.end(), name) != kNotNesting.end()) continue;
    if (closing) {
      auto it = open.find(name);
      // An end tag without an open start is ignored, which keeps both counts from wrapping below
      // zero: "<div></span><div>" still reaches 2.
      if (it != open.end() && it->second > 0) {
        --it->second;
        --depth;
      }
    } else {
      // "/>" closes nothing in HTML: "<div/>" opens a div like "<div>".
      ++open[name];
      deepest = std::max(deepest, ++depth);
    }
  }
  return deepest;
}

Document read_html(std::string_view text) {
  // The check comes before parsing, because the parse itself is what deep nesting makes slow.
  // Exactly kHtmlMaxDepth is still parsed.
  if (html_nesting_bound(text) > kHtmlMaxDepth) return read_markdown(text);
  GumboOptions options = kGumboDefaultOptions;
  // Parse errors are not wanted, and a broken page could otherwise hold one per tag.
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, text.data(), text.size());
  if (output == nullptr) return read_markdown(text);
  // The walk reads names and text from gumbo's tree, so it must finish before the output is
  // destroyed.
  Document blocks = HtmlWalk().walk(output->document);
  gumbo_destroy_output(&options, output);
  return blocks;
}

}  // namespace tovik
