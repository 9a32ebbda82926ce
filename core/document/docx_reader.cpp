#include "core/document/docx_reader.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>

#include <fmt/core.h>
#include <pugixml.hpp>

#include "core/base/input_file.hpp"
#include "core/base/paths.hpp"
#include "core/base/utf8.hpp"
#include "core/document/internal/zip_io.hpp"
#include "core/text/white_space.hpp"

namespace tovik {

namespace {

// pugixml takes its memory through one process-wide pair of functions. Ours count what each
// thread's parse holds, so that one reading can be held to its budget while the others go on.
thread_local size_t tree_bytes = 0;
thread_local size_t tree_budget = SIZE_MAX;

struct alignas(std::max_align_t) BlockHeader {
  size_t size;
};

void* counted_allocate(size_t size) {
  if (size > tree_budget || tree_bytes > tree_budget - size) return nullptr;
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (header == nullptr) return nullptr;
  header->size = size;
  tree_bytes += size;
  return header + 1;
}

void counted_deallocate(void* pointer) {
  if (pointer == nullptr) return;
  auto* header = static_cast<BlockHeader*>(pointer) - 1;
  tree_bytes -= std::min(tree_bytes, header->size);
  std::free(header);
}

// Installed before main, so that no block pugixml takes comes from another allocator.
const bool counted_allocation_installed = [] {
  pugi::set_memory_management_functions(counted_allocate, counted_deallocate);
  return true;
}();

// Holds this thread's parse to `budget` bytes while it lives.
class TreeBudget {
 public:
  explicit TreeBudget(size_t budget) {
    tree_budget = counted_allocation_installed ? budget : SIZE_MAX;
  }
  ~TreeBudget() { tree_budget = SIZE_MAX; }
  TreeBudget(const TreeBudget&) = delete;
  TreeBudget& operator=(const TreeBudget&) = delete;
};

CoreError too_large() {
  return error_from_message("The Word document is too large to read.");
}

CoreError xml_error_message(const pugi::xml_parse_result& result) {
  if (result.status == pugi::status_out_of_memory) return too_large();
  std::string description = result.description();
  if (!description.empty()) description[0] = static_cast<char>(std::tolower(description[0]));
  return error_from_message(
      fmt::format("The Word document is damaged: {} at byte {}.", description, result.offset));
}

std::string_view local_name(const char* name) {
  std::string_view n(name);
  size_t colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The value of the first attribute with that local name, exactly as written.
std::optional<std::string_view> attribute(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (local_name(a.name()) == name) return std::string_view(a.value());
  }
  return std::nullopt;
}

// The `val` attribute of an element as written, or nothing.
std::optional<std::string_view> xml_val_attribute(const pugi::xml_node& node) {
  return attribute(node, "val");
}

// Character data with its references resolved: the five predefined entities and character
// references become their characters; any other reference adds nothing (entity declarations
// are never expanded, so no document can make its text grow).
std::string resolve_references(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  while (!raw.empty()) {
    size_t amp = raw.find('&');
    out.append(raw.substr(0, amp));
    if (amp == std::string_view::npos) break;
    raw.remove_prefix(amp + 1);
    size_t semicolon = raw.find(';');
    if (semicolon == std::string_view::npos) break;
    std::string_view name = raw.substr(0, semicolon);
    raw.remove_prefix(semicolon + 1);
    if (name == "lt") {
      out += '<';
    } else if (name == "gt") {
      out += '>';
    } else if (name == "amp") {
      out += '&';
    } else if (name == "quot") {
      out += '"';
    } else if (name == "apos") {
      out += '\'';
    } else if (name.size() > 1 && name[0] == '#') {
      bool hex = name[1] == 'x';
      std::string_view digits = name.substr(hex ? 2 : 1);
      uint32_t value = 0;
      auto [end, ec] =
          std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
      if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() &&
          document_internal::xml_allows(value)) {
        append_utf8(out, value);
      }
    }
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The heading level named by a style identifier, if it names one.
std::optional<uint8_t> heading_level(std::string_view style) {
  if (style == "title") return 1;
  if (!style.starts_with("heading")) return std::nullopt;
  std::string_view digits = style.substr(7);
  uint8_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return static_cast<uint8_t>(n == 0 ? 1 : std::min<uint8_t>(n, 6));
}

class DocxWalk {
 public:
  Document walk(const pugi::xml_node& root) {
    // Depth-first without recursion: start actions on the way down, end actions on the way up.
    pugi::xml_node node = root.first_child();
    while (node) {
      start(node);
      if (pugi::xml_node child = node.first_child()) {
        node = child;
        continue;
      }
      while (node) {
        end(node);
        if (pugi::xml_node next = node.next_sibling()) {
          node = next;
          break;
        }
        node = node.parent();
        if (node == root) node = pugi::xml_node();
      }
    }
    return std::move(blocks_);
  }

 private:
  void start(const pugi::xml_node& node) {
    if (node.type() == pugi::node_pcdata) {
      if (in_text_) add(resolve_references(node.value()), bold_, italic_);
      return;
    }
    if (node.type() != pugi::node_element) return;
    std::string_view name = local_name(node.name());
    if (name == "p") {
      runs_.clear();
      style_.clear();
      numbered_ = false;
    } else if (name == "r") {
      bold_ = false;
      italic_ = false;
      in_run_ = true;
    } else if (name == "b") {
      auto val = xml_val_attribute(node);
      bold_ = !val || is_on_value(*val);
    } else if (name == "i") {
      auto val = xml_val_attribute(node);
      italic_ = !val || is_on_value(*val);
    } else if (name == "t") {
      in_text_ = true;
    } else if (name == "br") {
      if (attribute(node, "type") == "page") {
        blocks_.push_back(block::PageBreak{});
      } else {
        add("\n", false, false);
      }
    } else if (name == "tab") {
      if (in_run_) add("\t", false, false);
    } else if (name == "numPr") {
      numbered_ = true;
    } else if (name == "pStyle") {
      style_ = std::string(xml_val_attribute(node).value_or(""));
    }
  }

  // Every element ends, an empty one too, so an empty "t" never leaves text mode on.
  void end(const pugi::xml_node& node) {
    if (node.type() != pugi::node_element) return;
    std::string_view name = local_name(node.name());
    if (name == "r") {
      in_run_ = false;
    } else if (name == "t") {
      in_text_ = false;
    } else if (name == "p") {
      finish_paragraph();
    }
  }

  void add(std::string text, bool bold, bool italic) {
    TextRun run = plain_run(std::move(text));
    run.bold = bold;
    run.italic = italic;
    runs_.push_back(std::move(run));
  }

  void finish_paragraph() {
    Runs runs = std::move(runs_);
    runs_.clear();
    bool has_text = false;
    for (const TextRun& run : runs)
      has_text = has_text || !is_blank(run.text);
    if (!has_text) return;
    std::string style = ascii_lower(style_);
    if (auto level = heading_level(style)) {
      blocks_.push_back(block::Heading{*level, std::move(runs)});
    } else if (numbered_ || style.find("list") != std::string::npos) {
      blocks_.push_back(list_item(std::move(runs)));
    } else if (style.find("quote") != std::string::npos) {
      blocks_.push_back(block::Quote{std::move(runs)});
    } else {
      blocks_.push_back(block::Paragraph{std::move(runs)});
    }
  }

  // A list item whose first run is a marker of its own, as Word files from plain-text lists
  // have (ours among them): "•" and a tab for a bullet, a number, a full stop and a tab for a
  // numbered item. The marker becomes the item's kind and number instead of text.
  static block::ListItem list_item(Runs runs) {
    std::optional<uint32_t> number;
    bool marker = false;
    if (runs.size() > 1 && !runs[0].bold && !runs[0].italic) {
      std::string_view first = runs[0].text;
      if (first == "\u2022\t") {
        marker = true;
      } else if (first.ends_with(".\t") && first.size() > 2) {
        std::string_view digits = first.substr(0, first.size() - 2);
        uint32_t n = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec == std::errc() && end == digits.data() + digits.size()) {
          marker = true;
          number = n;
        }
      }
    }
    if (marker) runs.erase(runs.begin());
    return block::ListItem{number, std::move(runs)};
  }

  Document blocks_;
  Runs runs_;
  bool bold_ = false;
  bool italic_ = false;
  bool in_text_ = false;
  bool in_run_ = false;
  std::string style_;
  bool numbered_ = false;
};

}  // namespace

bool is_on_value(std::string_view value) {
  return value != "false" && value != "0";
}

Result<Document> read_docx_xml(std::string xml) {
  if (!is_valid_utf8(xml))
    return fail(CoreError::io(std::make_error_code(std::errc::illegal_byte_sequence)));
  TreeBudget budget(kDocxMaxTreeBytes);
  pugi::xml_document tree;
  pugi::xml_parse_result parsed = tree.load_buffer_inplace(
      xml.data(), xml.size(), pugi::parse_eol | pugi::parse_ws_pcdata, pugi::encoding_utf8);
  if (!parsed) return fail(xml_error_message(parsed));
  return DocxWalk().walk(tree);
}

Result<Document> read_docx(const std::filesystem::path& path) {
  auto unreadable = [&] {
    return error_from_message(fmt::format("Couldn't read {}.", display_name(path)));
  };
  // Only a regular file is opened, so a pipe or a device never blocks or acts.
  auto file = InputFile::open(path);
  if (!file) return fail(unreadable());
  auto zip = document_internal::ZipReader::open(file->fd());
  if (!zip) {
    return fail(
        error_from_message(fmt::format("{} isn't a valid Word document.", display_name(path))));
  }
  if (!zip->open_entry("word/document.xml")) {
    return fail(error_from_message("The Word document has no body."));
  }
  std::string xml;
  int error = 0;
  if (!zip->read_entry(xml, kDocxMaxXmlBytes + 1, error)) {
    return fail(CoreError::io(std::make_error_code(std::errc::io_error), FileStep::read,
                              display_name(path)));
  }
  if (xml.size() > kDocxMaxXmlBytes) return fail(too_large());
  auto document = read_docx_xml(std::move(xml));
  if (!document) return fail(std::move(document).error().about(FileStep::read, display_name(path)));
  return document;
}

}  // namespace tovik
