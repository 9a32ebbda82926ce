// The character classes of PDF syntax, as the lexers of content streams and object streams read
// them.
#pragma once

namespace tovik::pdf_internal {

// White space, NUL included.
inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

// A character that ends a token without being white space.
inline bool is_delimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

}  // namespace tovik::pdf_internal
