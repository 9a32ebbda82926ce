/*
 * Serialises a tree of PDF values by appending to one string the caller owns. append_pdf_value
 * picks the writer for the value's kind, and arrays and dictionaries call it again for what they
 * hold, so recursion goes as deep as the nesting. Dictionary keys and name values share one
 * escaping routine.
 */
#include "core/pdf/internal/pdf_value.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/base/decimal_text.hpp"
#include "core/pdf/internal/winansi.hpp"

namespace tovik {

// Going through set makes a repeated key keep its first place and take its last value: A 1, B 2, A
// 3 gives A 3, B 2.
PdfDict::PdfDict(std::initializer_list<PdfEntry> entries) {
  for (const auto& entry : entries)
    set(entry.key, entry.value);
}

PdfDict& PdfDict::set(std::string_view key, PdfValue value) {
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) {
      values_[i] = std::move(value);
      return *this;
    }
  }
  // Both lists grow together, as index i must mean the same entry in each.
  keys_.emplace_back(key);
  values_.push_back(std::move(value));
  return *this;
}

// The pointer leads into values_, so a later set that appends may leave it dangling.
const PdfValue* PdfDict::find(std::string_view key) const {
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) return &values_[i];
  }
  return nullptr;
}

std::string pdf_real(double value) {
  if (!std::isfinite(value)) return "0";
  return decimal_text(value);
}

namespace {

// The characters a name may hold as they are; everything else is written as "#" and two hex
// digits, as PDF 1.2 and later read it.
bool is_regular_name_char(unsigned char c) {
  // "#" is refused because it starts an escape itself.
  if (c <= 0x20 || c >= 0x7F || c == '#') return false;
  return std::string_view("()<>[]{}/%").find(static_cast<char>(c)) == std::string_view::npos;
}

void append_name(std::string& out, std::string_view text) {
  out.push_back('/');
  for (char ch : text) {
    // Unsigned, so that bytes from 0x80 up compare as large values and print as two digits: "A B"
    // becomes /A#20B.
    const auto c = static_cast<unsigned char>(ch);
    if (is_regular_name_char(c)) {
      out.push_back(ch);
    } else {
      out += fmt::format("#{:02X}", c);
    }
  }
}

struct Appender {
  std::string& out;

  void operator()(std::monostate) const { out += "null"; }
  void operator()(int64_t integer) const { out += fmt::format("{}", integer); }
  void operator()(double real) const { out += pdf_real(real); }
  void operator()(const PdfName& name) const { append_name(out, name.text); }
  void operator()(const PdfString& string) const {
    out.push_back('(');
    out += escape_pdf_literal(string.bytes);
    out.push_back(')');
  }
  void operator()(PdfRef ref) const { out += fmt::format("{} 0 R", ref.number); }
  void operator()(const PdfArray& array) const {
    out.push_back('[');
    for (size_t i = 0; i < array.size(); ++i) {
      if (i > 0) out.push_back(' ');
      append_pdf_value(out, array[i]);
    }
    out.push_back(']');
  }
  void operator()(const PdfDict& dict) const {
    out += "<<";
    // Each entry brings its own leading space, so an empty dictionary comes out as "<< >>".
    for (size_t i = 0; i < dict.size(); ++i) {
      out.push_back(' ');
      append_name(out, dict.key(i));
      out.push_back(' ');
      append_pdf_value(out, dict.value(i));
    }
    out += " >>";
  }
};

}  // namespace

void append_pdf_value(std::string& out, const PdfValue& value) {
  std::visit(Appender{out}, value.variant());
}

}  // namespace tovik
