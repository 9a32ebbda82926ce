/*
 * Collects the pieces that for_each_piece hands over, in order, into one list of views.
 */
#include "core/text/text_pieces.hpp"

namespace tovik {

std::vector<std::string_view> split_pieces(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  for_each_piece(text, separator, [&](std::string_view piece) { pieces.push_back(piece); });
  return pieces;
}

}  // namespace tovik
