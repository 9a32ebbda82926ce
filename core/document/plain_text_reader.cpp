#include "core/document/plain_text_reader.hpp"

#include <algorithm>
#include <string>

#include "core/text/text_pieces.hpp"
#include "core/text/white_space.hpp"

namespace tovik {

namespace {

std::string without_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::optional<Block> text_piece_block(std::string_view piece) {
  if (is_blank(piece)) {
    // Trimmed of all other white space, a piece is a lone form feed exactly when it holds one
    // form feed and white space besides.
    if (std::count(piece.begin(), piece.end(), '\f') == 1) return block::PageBreak{};
    return std::nullopt;
  }
  return block::Code{std::string(trim_white_space_end(piece))};
}

Document read_plain_text(std::string_view text) {
  std::string unix_text = without_crlf(text);
  Document blocks;
  for (std::string_view piece : split_pieces(unix_text, "\n\n")) {
    if (auto block = text_piece_block(piece)) blocks.push_back(std::move(*block));
  }
  return blocks;
}

}  // namespace tovik
