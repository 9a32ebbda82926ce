// Character references of HTML (as Markdown uses them too) decoded to their characters.
//
// Numeric references follow CommonMark: a value of 0, a surrogate or one past U+10FFFF gives
// U+FFFD. Named references take HTML's own table of over two thousand names, which gumbo holds:
// the reference is parsed by it as a tiny page, and the answer kept for the next time the name
// comes. An unknown name stays as it was written. One decoder belongs to one thread.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace tovik::document_internal {

class EntityDecoder {
 public:
  // `reference` is the whole reference, from "&" to ";".
  std::string decode(std::string_view reference);

 private:
  std::unordered_map<std::string, std::string> named_;
};

}  // namespace tovik::document_internal
