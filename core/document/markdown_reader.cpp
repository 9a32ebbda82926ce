/*
 * Builds the document model from Markdown by handling md4c's events as they come. Text pieces
 * gather in `pending_text_`, become runs in `runs_` when the formatting changes or a block begins
 * or ends, and become a block when flush_markdown_block() passes them to the shared BlockContext.
 * Code blocks and code spans bypass that route and collect in strings of their own. The order
 * matters throughout: waiting text must be flushed before any state that describes it changes.
 */
#include "core/document/markdown_reader.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <md4c.h>

#include "core/base/utf8.hpp"
#include "core/document/internal/block_context.hpp"
#include "core/document/internal/html_entities.hpp"
#include "core/text/white_space.hpp"

namespace tovik {

namespace {

// Good for one document, since read() moves the blocks out.
class MarkdownReader {
 public:
  Document read(std::string_view text) {
    MD_PARSER parser{};
    // Strikethrough is recognised so that its marks vanish; its span has no case below, so the
    // text stays plain.
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH;
    // The callbacks return 0 because any other value makes md4c stop parsing.
    parser.enter_block = [](MD_BLOCKTYPE type, void* detail, void* self) {
      static_cast<MarkdownReader*>(self)->enter_block(type, detail);
      return 0;
    };
    parser.leave_block = [](MD_BLOCKTYPE type, void*, void* self) {
      static_cast<MarkdownReader*>(self)->leave_block(type);
      return 0;
    };
    parser.enter_span = [](MD_SPANTYPE type, void* detail, void* self) {
      static_cast<MarkdownReader*>(self)->enter_span(type, detail);
      return 0;
    };
    parser.leave_span = [](MD_SPANTYPE type, void*, void* self) {
      static_cast<MarkdownReader*>(self)->leave_span(type);
      return 0;
    };
    parser.text = [](MD_TEXTTYPE type, const MD_CHAR* data, MD_SIZE size, void* self) {
      static_cast<MarkdownReader*>(self)->text(type, std::string_view(data, size));
      return 0;
    };
    md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, this);
    flush_markdown_block();
    return std::move(blocks_);
  }

 private:
  void enter_block(MD_BLOCKTYPE type, void* detail) {
    flush_text();
    switch (type) {
      case MD_BLOCK_QUOTE:
      case MD_BLOCK_UL:
      case MD_BLOCK_OL:
      case MD_BLOCK_LI:
      case MD_BLOCK_HR:
      case MD_BLOCK_H:
      case MD_BLOCK_CODE:
      case MD_BLOCK_HTML:
      case MD_BLOCK_P:
      case MD_BLOCK_TABLE:
        // Text an item holds before a nested block is finished first, so that it neither runs
        // into the nested block's text nor comes after it.
        flush_markdown_block();
        break;
      default:
        break;
    }
    // Nesting changes only after the flush above, so earlier text is filed under the old state: in
    // "1. a" with "- b" nested below it, "a" becomes item 1 and "b" a bullet.
    switch (type) {
      case MD_BLOCK_H:
        where_.in_heading = true;
        where_.heading_level = static_cast<uint8_t>(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
        break;
      case MD_BLOCK_QUOTE:
        ++where_.quote_depth;
        break;
      case MD_BLOCK_CODE:
        // An engaged `code_`, even an empty one, sends all text to the code block until the block
        // is left.
        code_.emplace();
        break;
      case MD_BLOCK_UL:
        where_.lists.push_back(std::nullopt);
        break;
      case MD_BLOCK_OL:
        where_.lists.push_back(uint64_t{static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start});
        break;
      case MD_BLOCK_HR:
        blocks_.push_back(block::Rule{});
        break;
      default:
        break;
    }
  }

  void leave_block(MD_BLOCKTYPE type) {
    flush_text();
    switch (type) {
      case MD_BLOCK_H:
        // Must come before `in_heading` is cleared, or the heading would be filed as another kind
        // of block.
        flush_markdown_block();
        where_.in_heading = false;
        break;
      case MD_BLOCK_QUOTE:
        --where_.quote_depth;
        break;
      case MD_BLOCK_CODE:
        if (code_) {
          document_internal::append_code_block(blocks_, std::move(*code_));
          code_.reset();
        }
        break;
      case MD_BLOCK_UL:
      case MD_BLOCK_OL:
        if (!where_.lists.empty()) where_.lists.pop_back();
        break;
      case MD_BLOCK_P:
      // Items of a tight list hold their text without a paragraph, so leaving the item has to
      // flush as well.
      case MD_BLOCK_LI:
      // A table row becomes one block, with its cells run together.
      case MD_BLOCK_TR:
        flush_markdown_block();
        break;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD:
        // Separates a cell from the next one; given outright as plain, whatever formatting is
        // open.
        push_run("  ", false, false, false, std::nullopt);
        break;
      default:
        break;
    }
  }

  void enter_span(MD_SPANTYPE type, void* detail) {
    flush_text();
    switch (type) {
      // Counted rather than flagged, because emphasis can stand inside emphasis and leaving the
      // inner one must not end the outer.
      case MD_SPAN_EM:
        ++emphasis_depth_;
        break;
      case MD_SPAN_STRONG:
        ++strong_depth_;
        break;
      case MD_SPAN_A:
        link_ = attribute_text(static_cast<MD_SPAN_A_DETAIL*>(detail)->href);
        break;
      case MD_SPAN_CODE:
        code_span_.emplace();
        break;
      default:
        break;
    }
  }

  void leave_span(MD_SPANTYPE type) {
    // The waiting text belongs to the span being left, so it becomes a run while the depths and
    // `link_` still describe it.
    flush_text();
    switch (type) {
      case MD_SPAN_EM:
        --emphasis_depth_;
        break;
      case MD_SPAN_STRONG:
        --strong_depth_;
        break;
      case MD_SPAN_A:
        link_.reset();
        break;
      case MD_SPAN_CODE:
        if (code_span_) {
          std::string code = std::move(*code_span_);
          code_span_.reset();
          // Bold, italic and link come from the spans still open around the code.
          push_run(std::move(code), true);
        }
        break;
      default:
        break;
    }
  }

  void text(MD_TEXTTYPE type, std::string_view data) {
    if (code_) {
      code_->append(data);
      return;
    }
    if (code_span_) {
      // A line end inside inline code reads as a space.
      if (type == MD_TEXT_SOFTBR || type == MD_TEXT_BR) {
        code_span_->push_back(' ');
      } else {
        append_text(*code_span_, type, data);
      }
      return;
    }
    switch (type) {
      case MD_TEXT_HTML:
        flush_text();
        // Raw HTML is dropped, except that a piece mentioning "page-break" becomes a page break.
        if (data.find("page-break") != std::string_view::npos)
          blocks_.push_back(block::PageBreak{});
        break;
      case MD_TEXT_SOFTBR:
        // Line breaks go straight into `runs_`, so the text before them has to get there first.
        flush_text();
        push_run(" ", false);
        break;
      case MD_TEXT_BR:
        flush_text();
        push_run("\n", false);
        break;
      default:
        // md4c hands over text in pieces (at entities, escapes and the like); pieces with the
        // same formatting make one run.
        append_text(pending_text_, type, data);
        break;
    }
  }

  void append_text(std::string& out, MD_TEXTTYPE type, std::string_view data) {
    if (type == MD_TEXT_NULLCHAR) {
      // md4c reports a zero character by type, and U+FFFD takes its place.
      out += "\uFFFD";
    } else if (type == MD_TEXT_ENTITY) {
      out += entities_.decode(data);
    } else {
      out.append(data);
    }
  }

  std::string attribute_text(const MD_ATTRIBUTE& attribute) {
    std::string out;
    // The offsets end with one equal to the attribute's size, which stops the loop and closes the
    // last piece. "a&amp;b" has offsets 0, 1, 6 and 7 and gives "a&b"; an empty target gives an
    // empty string.
    for (unsigned i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
      MD_OFFSET start = attribute.substr_offsets[i];
      MD_OFFSET end = attribute.substr_offsets[i + 1];
      append_text(out, attribute.substr_types[i],
                  std::string_view(attribute.text + start, end - start));
    }
    return out;
  }

  void flush_text() {
    // Keeps empty runs out, as this is called at every block and span boundary.
    if (pending_text_.empty()) return;
    std::string text = std::move(pending_text_);
    pending_text_.clear();
    push_run(std::move(text), false);
  }

  void push_run(std::string text, bool code) {
    push_run(std::move(text), strong_depth_ > 0, emphasis_depth_ > 0, code, link_);
  }

  void push_run(std::string text, bool bold, bool italic, bool code,
                const std::optional<std::string>& link) {
    TextRun run{std::move(text), link, bold, italic, code};
    runs_.push_back(std::move(run));
  }

  void flush_markdown_block() { where_.flush(blocks_, runs_); }

  Document blocks_;
  Runs runs_;
  document_internal::BlockContext where_;
  std::string pending_text_;
  std::optional<std::string> link_;
  std::optional<std::string> code_;
  std::optional<std::string> code_span_;
  int32_t emphasis_depth_ = 0;
  int32_t strong_depth_ = 0;
  // Kept for the whole document, so a name that comes again is not parsed again.
  document_internal::EntityDecoder entities_;
};

}  // namespace

Document read_markdown(std::string_view text) {
  return MarkdownReader().read(text);
}

}  // namespace tovik
