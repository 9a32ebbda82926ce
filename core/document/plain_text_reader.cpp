#include "core/document/plain_text_reader.hpp"

#include <algorithm>
#include <string>
#include <string_view>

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

// Whether text_piece_block gives a block for the piece, without making it.
bool gives_block(std::string_view piece) {
  return !is_blank(piece) || std::count(piece.begin(), piece.end(), '\f') == 1;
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
  // Memory stays near the text's own size: no list of the pieces (a file of line feeds alone has
  // one for every two bytes), a copy without carriage returns only when there are any, and the
  // blocks counted first so that the list of them is made once, at its size.
  std::string unix_text;
  if (text.find("\r\n") != std::string_view::npos) {
    unix_text = without_crlf(text);
    text = unix_text;
  }
  size_t count = 0;
  for_each_piece(text, "\n\n", [&](std::string_view piece) { count += gives_block(piece); });
  Document blocks;
  blocks.reserve(count);
  for_each_piece(text, "\n\n", [&](std::string_view piece) {
    if (auto block = text_piece_block(piece)) blocks.push_back(std::move(*block));
  });
  return blocks;
}

}  // namespace tovik
