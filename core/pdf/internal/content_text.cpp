/*
 * Turns a content stream into text in one pass from front to back. The lexer cuts the bytes into
 * tokens; content_stream_text holds operands until an operator arrives, acts on the few operators
 * it knows and then drops the operands. Shown strings go through the WinAnsi decoder into the
 * output, while line ends come only from operators. An array's elements are kept apart from the
 * operands, where a single array_end token stands for the whole array. Both loops work from the
 * lexer's one position, so skipping an inline image must happen before the next token is asked
 * for.
 */
#include "core/pdf/internal/content_text.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/base/utf8.hpp"
#include "core/pdf/internal/syntax_chars.hpp"

namespace tovik::pdf_internal {

namespace {

// WinAnsi bytes 0x80 to 0x9F; 0 where the encoding leaves a byte unused.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Bytes outside 0x80 to 0x9F and the controls are their own code points. Byte 0x80 takes kHigh[0],
// U+20AC, and a 0 from either branch means the byte is dropped.
void append_winansi(std::string& out, std::string_view bytes) {
  for (unsigned char b : bytes) {
    char32_t c = b;
    if (b >= 0x80 && b <= 0x9F) {
      c = kHigh[b - 0x80];
    } else if (b < 0x20) {
      c = (b == '\t') ? U' ' : 0;
    }
    if (c != 0) append_utf8(out, c);
  }
}

enum class Kind { number, string, array_start, array_end, op, other };

// A name or a dictionary bracket arrives as Kind::other with no text; it still takes its place
// among the operands.
struct Token {
  Kind kind = Kind::other;
  std::string text;  // the bytes of a string, the word of an operator
  double number = 0;
};

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  // Each branch moves i_ forward by at least one byte, which is what ends the caller's loop. The
  // token is reset first because the caller may have moved its text away.
  bool next(Token& t) {
    skip_space();
    if (i_ >= s_.size()) return false;
    t = Token{};
    const char c = s_[i_];
    if (c == '(') {
      t.kind = Kind::string;
      literal(t.text);
    } else if (c == '<' && i_ + 1 < s_.size() && s_[i_ + 1] == '<') {
      i_ += 2;
    } else if (c == '>' && i_ + 1 < s_.size() && s_[i_ + 1] == '>') {
      i_ += 2;
    } else if (c == '<') {
      t.kind = Kind::string;
      hex(t.text);
    } else if (c == '[') {
      t.kind = Kind::array_start;
      ++i_;
    } else if (c == ']') {
      t.kind = Kind::array_end;
      ++i_;
    } else if (c == '/') {
      ++i_;
      while (i_ < s_.size() && !is_space(s_[i_]) && !is_delimiter(s_[i_]))
        ++i_;
    } else if (is_delimiter(c)) {
      ++i_;
    } else {
      const size_t start = i_;
      while (i_ < s_.size() && !is_space(s_[i_]) && !is_delimiter(s_[i_]))
        ++i_;
      t.text.assign(s_.substr(start, i_ - start));
      const char first = t.text[0];
      if ((first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.') {
        t.kind = Kind::number;
        // strtod takes the longest prefix that reads as a number, so "1.2.3" gives 1.2 and a lone
        // "-" gives 0.
        t.number = std::strtod(t.text.c_str(), nullptr);
      } else {
        t.kind = Kind::op;
      }
    }
    return true;
  }

  // After the ID operator of an inline image: its data up to the EI that ends it.
  void skip_inline_image() {
    // i_ stands just past ID, so the white space there can already be the one before EI. In " abEI
    // EI Q" the first EI follows a letter and is passed over; the second ends the data.
    while (i_ + 2 < s_.size()) {
      if (is_space(s_[i_]) && s_[i_ + 1] == 'E' && s_[i_ + 2] == 'I' &&
          (i_ + 3 == s_.size() || is_space(s_[i_ + 3]))) {
        i_ += 3;
        return;
      }
      ++i_;
    }
    i_ = s_.size();
  }

 private:
  void skip_space() {
    while (i_ < s_.size()) {
      if (is_space(s_[i_])) {
        ++i_;
      } else if (s_[i_] == '%') {
        while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r')
          ++i_;
      } else {
        break;
      }
    }
  }

  // Nested parentheses belong to the text: (a(b)c) gives a(b)c. Escaped ones reach the default
  // case and leave the depth alone. A string cut off by the end of the content keeps what was
  // read.
  void literal(std::string& out) {
    ++i_;
    int depth = 1;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '\\') {
        if (i_ >= s_.size()) break;
        const char e = s_[i_++];
        switch (e) {
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case '\r':
            // A backslash before a line end continues the string and adds nothing, CR LF counting
            // as one line end.
            if (i_ < s_.size() && s_[i_] == '\n') ++i_;
            break;
          case '\n':
            break;
          default:
            if (e >= '0' && e <= '7') {
              int v = e - '0';
              // At most three octal digits are taken: \1234 is byte 83, "S", followed by the
              // character 4.
              for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k) {
                v = v * 8 + (s_[i_++] - '0');
              }
              out += static_cast<char>(v & 0xFF);
            } else {
              out += e;
            }
        }
      } else if (c == '(') {
        ++depth;
        out += c;
      } else if (c == ')') {
        if (--depth == 0) return;
        out += c;
      } else {
        out += c;
      }
    }
  }

  void hex(std::string& out) {
    ++i_;
    int high = -1;
    while (i_ < s_.size() && s_[i_] != '>') {
      const int v = hex_digit(s_[i_++]);
      if (v < 0) continue;
      if (high < 0) {
        high = v;
      } else {
        out += static_cast<char>(high * 16 + v);
        high = -1;
      }
    }
    // A missing last digit counts as 0, so <414> gives the bytes 0x41 and 0x40.
    if (high >= 0) out += static_cast<char>(high * 16);
    if (i_ < s_.size()) ++i_;
  }

  // Only a view: the content must outlive the lexer, though tokens own their text.
  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

std::string content_stream_text(std::string_view content) {
  std::string out;
  // Does nothing at the start or after a line end, so several moves in a row leave no blank lines.
  auto new_line = [&out] {
    if (!out.empty() && out.back() != '\n') out += '\n';
  };

  Lexer lexer(content);
  std::vector<Token> operands;
  // The elements of the array being read, for TJ; arrays inside it are flattened.
  std::vector<Token> array;
  int array_depth = 0;
  Token t;
  while (lexer.next(t)) {
    if (t.kind == Kind::array_start) {
      if (array_depth++ == 0) array.clear();
      continue;
    }
    if (t.kind == Kind::array_end) {
      if (array_depth > 0 && --array_depth == 0) operands.push_back(Token{Kind::array_end, {}, 0});
      continue;
    }
    if (array_depth > 0) {
      if (t.kind == Kind::string || t.kind == Kind::number) array.push_back(std::move(t));
      continue;
    }
    if (t.kind != Kind::op) {
      // Only the last few operands matter to any operator read here.
      if (operands.size() >= 8) operands.erase(operands.begin());
      operands.push_back(std::move(t));
      continue;
    }
    const std::string& op = t.text;
    auto last_string = [&]() -> const std::string* {
      if (operands.empty() || operands.back().kind != Kind::string) return nullptr;
      return &operands.back().text;
    };
    if (op == "Tj") {
      if (const auto* s = last_string()) append_winansi(out, *s);
    } else if (op == "'" || op == "\"") {
      new_line();
      if (const auto* s = last_string()) append_winansi(out, *s);
    } else if (op == "TJ") {
      // The array stays filled until the next one opens, so the marker must be the last operand;
      // otherwise a TJ without an array would show the earlier one again.
      if (!operands.empty() && operands.back().kind == Kind::array_end) {
        for (const Token& e : array) {
          if (e.kind == Kind::string) {
            append_winansi(out, e.text);
          } else if (e.number < -250 && !out.empty() && out.back() != ' ' && out.back() != '\n') {
            // A wide gap between glyphs is a space the producer left out.
            out += ' ';
          }
        }
      }
    } else if (op == "T*" || op == "ET") {
      new_line();
    } else if (op == "Td" || op == "TD") {
      // The last operand is the vertical move: "0 -14 Td" starts a line, "50 0 Td" stays on it.
      if (operands.size() >= 2 && operands.back().kind == Kind::number &&
          operands.back().number != 0) {
        new_line();
      }
    } else if (op == "ID") {
      lexer.skip_inline_image();
    }
    operands.clear();
  }
  return out;
}

}  // namespace tovik::pdf_internal
