/*
 * Splits content-stream bytes into tokens with a state machine and reports drawn resource names
 * and inline images to a ContentUses. Finished tokens go from take() through end_name(),
 * end_word() or operand(), and on to operation() or, inside an inline image's dictionary, to
 * value(). begin_data() then reports the dictionary and chooses between counting the data's bytes
 * and searching for EI. The progress lives in members, so a token or an EI may be cut between two
 * calls of take(). finish() has to follow the last call, or an operator at the very end would go
 * unreported.
 */
#include "core/pdf/internal/content_drawing.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/pdf/internal/syntax_chars.hpp"

namespace tovik::pdf_internal {

namespace {

// Names and words longer than this are cut: no resource of a real document is named so long,
// and a number so written is no size.
constexpr size_t kLongestName = 4096;
constexpr size_t kLongestWord = 256;

// A name's #-escapes decoded, as resource dictionaries hold their keys.
std::string decoded_name(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    // "A#20B" becomes "A B": hi is 2 and lo is 0, which makes 32. A "#" without two hex digits
    // after it is kept as it stands.
    if (raw[i] == '#' && i + 2 < raw.size()) {
      const int hi = hex_digit(raw[i + 1]);
      const int lo = hex_digit(raw[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += raw[i];
  }
  return out;
}

bool starts_number(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// size_of the number written as `text`; 0 for what is no number.
uint64_t size_written(std::string_view text) {
  double v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  (void)end;
  // Characters after the number are ignored, so "12abc" gives 12.
  return error == std::errc() ? size_of(v) : 0;
}

// The components of an inline image's colour space when it is one the renderer needs no
// resource for; 0 otherwise.
uint64_t components_of(std::string_view space) {
  if (space == "G" || space == "DeviceGray" || space == "I" || space == "Indexed") return 1;
  if (space == "RGB" || space == "DeviceRGB") return 3;
  if (space == "CMYK" || space == "DeviceCMYK") return 4;
  return 0;
}

}  // namespace

uint64_t saturating_product(uint64_t a, uint64_t b) {
  // Dividing first finds the overflow before it happens, and the test for zero keeps the division
  // valid.
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) {
    return std::numeric_limits<uint64_t>::max();
  }
  return a * b;
}

uint64_t size_of(double value) {
  // Written as a negation so that NaN, which fails every comparison, also gives 0. The upper bound
  // is tested before the cast because converting a double that does not fit is undefined.
  if (!(value >= 1)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<uint32_t>::max())) {
    return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint64_t>(value);
}

void ContentScanner::take(std::string_view bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    if (state_ == State::exact) {
      // A piece may end before the image does; left_ carries the rest over to the next call.
      const auto n =
          static_cast<size_t>(std::min<uint64_t>(left_, static_cast<uint64_t>(bytes.size() - at)));
      if (n > 0) uses_.inline_data(bytes.substr(at, n));
      at += n;
      left_ -= n;
      if (left_ == 0) {
        end_data();
        awaiting_end_ = true;
      }
      continue;
    }
    if (state_ == State::search) {
      const size_t from = at;
      bool ended = false;
      while (at < bytes.size() && !ended) {
        const char c = bytes[at];
        // EI counts only with white space before it and white space or a delimiter after it, so
        // the "EI" in "xEI " or " EIx" is passed over as data.
        if (seen_ == 2) {
          if (is_space(c) || is_delimiter(c)) {
            ended = true;
            break;
          }
          seen_ = 0;
        }
        if (seen_ == 0 && after_space_ && c == 'E') {
          seen_ = 1;
        } else if (seen_ == 1 && c == 'I') {
          seen_ = 2;
        } else {
          seen_ = 0;
        }
        after_space_ = is_space(c);
        ++at;
      }
      if (at > from) uses_.inline_data(bytes.substr(from, at - from));
      if (ended) end_data();  // the character after EI is read as content
      continue;
    }
    const char c = bytes[at++];
    switch (state_) {
      case State::comment:
        if (c == '\r' || c == '\n') state_ = State::normal;
        break;
      case State::literal:
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '(') {
          // Only unescaped parentheses count: "(a(b)c)" goes 1, 2, 1, 0 and ends at the last one.
          ++depth_;
        } else if (c == ')' && --depth_ == 0) {
          state_ = State::normal;
          operand();
        }
        break;
      case State::hex:
        if (c == '>') {
          state_ = State::normal;
          operand();
        }
        break;
      case State::name:
        if (is_space(c) || is_delimiter(c)) {
          state_ = State::normal;
          end_name();
          // The character that ends a name may begin the next token, as in "/F/DCT", so it is read
          // again as content. Beyond the length limit characters are dropped, but the name still
          // runs to its real end.
          normal(c);
        } else if (token_.size() < kLongestName) {
          token_ += c;
        }
        break;
      case State::word:
        if (is_space(c) || is_delimiter(c)) {
          state_ = State::normal;
          if (!end_word(c)) {
            // A state other than normal means that end_word() has just begun an image's data. In
            // "ID<" the "<" is then the first data byte and not the start of a string.
            if (state_ == State::normal) {
              normal(c);
            } else {
              // The data of an inline image begin at once, without white space after ID.
              take(std::string_view(&c, 1));
            }
          }
        } else if (token_.size() < kLongestWord) {
          token_ += c;
        }
        break;
      case State::less:
        state_ = State::normal;
        if (c == '<') {
          open();
        } else {
          state_ = State::hex;
          // "<>" is an empty string and ends here; otherwise the character is a digit of the
          // string, whose content is not needed.
          if (c == '>') {
            state_ = State::normal;
            operand();
          }
        }
        break;
      case State::greater:
        state_ = State::normal;
        if (c == '>') {
          close();
        } else {
          normal(c);
        }
        break;
      default:
        normal(c);
        break;
    }
  }
}

void ContentScanner::finish() {
  switch (state_) {
    case State::name:
      end_name();
      break;
    case State::word:
      end_word(' ');
      break;
    default:
      break;
  }
  // Tested after the switch because end_word() may itself have begun an image, when the content
  // stops right after ID. Every inline_image() is thus followed by an inline_end().
  if (state_ == State::exact || state_ == State::search) end_data();
  state_ = State::normal;
}

void ContentScanner::normal(char c) {
  if (is_space(c)) return;
  switch (c) {
    case '%':
      state_ = State::comment;
      return;
    case '(':
      state_ = State::literal;
      depth_ = 1;
      escaped_ = false;
      return;
    case '<':
      state_ = State::less;
      return;
    case '>':
      state_ = State::greater;
      return;
    case '[':
    case '{':
      open();
      return;
    case ']':
    case '}':
      close();
      return;
    case '/':
      state_ = State::name;
      token_.clear();
      return;
    case ')':
      return;
    default:
      state_ = State::word;
      token_.assign(1, c);
      return;
  }
}

void ContentScanner::end_name() {
  std::string name = decoded_name(token_);
  // Names between the counted data and EI belong to no operator.
  if (awaiting_end_) return;
  if (in_dictionary_) {
    value(name, true);
    return;
  }
  // A later name replaces an earlier one, and numbers leave it alone, so "/F1 12 Tf" still finds
  // F1.
  name_ = std::move(name);
  has_name_ = true;
}

bool ContentScanner::end_word(char next) {
  const std::string word = token_;
  if (awaiting_end_) {
    if (word == "EI") awaiting_end_ = false;
    return false;
  }
  // The word is never empty, since normal() starts it with its first character.
  const bool is_operand =
      starts_number(word[0]) || word == "true" || word == "false" || word == "null";
  if (in_dictionary_) {
    // Tested before the key and the nesting, so ID starts the data even when a value or a closing
    // bracket is still due.
    if (word == "ID") {
      begin_data();
      // One white space character separates ID from the data.
      return is_space(next);
    }
    if (is_operand || nesting_ > 0 || !key_.empty()) {
      value(word, false);
      return false;
    }
    // An operator where a key should be: an image without data, after which the renderer's
    // reading and this one may part ways.
    in_dictionary_ = false;
    uncertain_ = true;
  }
  if (is_operand) {
    operand();
    return false;
  }
  operation(word);
  return false;
}

void ContentScanner::operand() {
  // A string completes the value of the waiting key, though its text is not used. Without this, in
  // "/K (x) /W 5" the W would be taken as the value of K and the width would be lost.
  if (in_dictionary_ && nesting_ == 0) key_.clear();
}

void ContentScanner::open() {
  // Brackets are counted only as the value of a key in an inline image's dictionary; elsewhere an
  // array's contents are read like any other operands.
  if (!in_dictionary_ || key_.empty()) return;
  if (nesting_ == 0 && (key_ == "DP" || key_ == "DecodeParms")) image_.has_parameters = true;
  ++nesting_;
}

void ContentScanner::close() {
  // The key stays set until the outermost bracket closes, so that value() knows which array or
  // dictionary it is inside.
  if (in_dictionary_ && nesting_ > 0 && --nesting_ == 0) key_.clear();
}

void ContentScanner::operation(std::string_view op) {
  if (has_name_) {
    if (op == "Do") {
      uses_.named(Drawn::xobject, name_);
    } else if (op == "scn" || op == "SCN") {
      uses_.named(Drawn::pattern, name_);
    } else if (op == "gs") {
      uses_.named(Drawn::graphics_state, name_);
    } else if (op == "Tf") {
      uses_.named(Drawn::font, name_);
    }
  }
  // Each operator uses up its operands, so a name cannot reach a later operator.
  has_name_ = false;
  if (op == "BI") {
    // Everything from an earlier inline image is reset, or its size and filters would carry over.
    in_dictionary_ = true;
    nesting_ = 0;
    key_.clear();
    image_ = InlineImage{};
    colour_space_.clear();
    bits_ = 8;
    mask_ = false;
  }
}

// A token inside BI … ID: a key, or the value of the key before it.
void ContentScanner::value(std::string_view text, bool is_name) {
  if (nesting_ > 0) {
    // Inside an array or dictionary value: only the filters and a colour space's family count.
    if (!is_name) return;
    // "/F [/A85 /DCT]" arrives here as two names and is kept in that order.
    if (key_ == "F" || key_ == "Filter") {
      if (image_.filters.size() < kMostFilters) {
        image_.filters.emplace_back(text);
      } else {
        image_.too_many_filters = true;
      }
    } else if ((key_ == "CS" || key_ == "ColorSpace") && colour_space_.empty()) {
      // Only the first name is kept: "[/I /RGB 255 …]" is indexed, with one component for each
      // sample, whatever its base space.
      colour_space_ = text;
    }
    return;
  }
  if (key_.empty()) {
    if (is_name) key_ = text;
    return;
  }
  const std::string key = std::move(key_);
  // A moved-from string has no specified content, and an empty key_ is what marks the next name as
  // a key.
  key_.clear();
  if (key == "W" || key == "Width") {
    image_.width = size_written(text);
  } else if (key == "H" || key == "Height") {
    image_.height = size_written(text);
  } else if (key == "BPC" || key == "BitsPerComponent") {
    bits_ = size_written(text);
  } else if (key == "IM" || key == "ImageMask") {
    mask_ = text == "true";
  } else if (key == "F" || key == "Filter") {
    if (is_name) {
      image_.filters.assign(1, std::string(text));
      image_.too_many_filters = false;
    }
  } else if (key == "CS" || key == "ColorSpace") {
    if (is_name) colour_space_ = text;
  } else if (key == "DP" || key == "DecodeParms") {
    image_.has_parameters = text != "null";
  }
}

void ContentScanner::begin_data() {
  in_dictionary_ = false;
  nesting_ = 0;
  key_.clear();
  image_.one_channel = mask_ || components_of(colour_space_) == 1;
  // Reported before any data, so the receiver knows the size and filters when the first bytes
  // arrive.
  uses_.inline_image(image_);
  if (image_.filters.empty()) {
    const uint64_t components = mask_ ? 1 : components_of(colour_space_);
    const uint64_t bits = mask_ ? 1 : bits_;
    if (components > 0 && bits > 0 && bits <= 16) {
      // Rows are padded to whole bytes: a mask 10 wide takes (10 + 7) / 8 = 2 bytes, and 4 rows
      // take 8. Width is at most 32 bits, components 4 and bits 16, so adding 7 cannot wrap.
      const uint64_t row =
          (saturating_product(saturating_product(image_.width, components), bits) + 7) / 8;
      // This product can pass 64 bits; a wrapped length would end the data too early.
      left_ = saturating_product(row, image_.height);
      state_ = State::exact;
      if (left_ == 0) {
        end_data();
        awaiting_end_ = true;
      }
      return;
    }
  }
  // Where the renderer would have to decode the data to find their end.
  uncertain_ = true;
  seen_ = 0;
  // ID's separator counts as the white space before EI, so an image without data is also found to
  // end.
  after_space_ = true;
  state_ = State::search;
}

void ContentScanner::end_data() {
  state_ = State::normal;
  uses_.inline_end();
}

}  // namespace tovik::pdf_internal
