// PdfValue: the objects of a PDF file that this program writes from nothing.
//
// A small model of the PDF standard's object kinds (null, integer, real, name, literal string,
// indirect reference, array, dictionary), enough for new documents made of pages, pictures,
// fonts and text. Dictionaries keep their keys in the order they were set, so a file's bytes
// follow from the order in which its writer built it. Reading existing files is not this model's
// work: they are opened with the PDF library (see open_pdf.hpp).
//
// These are plain values: copy and move them freely, and use distinct values from any thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tovik {

// A name, written with a leading "/"; `text` is without it.
struct PdfName {
  std::string text;
  friend bool operator==(const PdfName&, const PdfName&) = default;
};

// A literal string of bytes, written between parentheses with the escapes it needs.
struct PdfString {
  std::string bytes;
  friend bool operator==(const PdfString&, const PdfString&) = default;
};

// An indirect reference "n 0 R"; new documents use generation 0 throughout.
struct PdfRef {
  uint32_t number = 0;
  friend bool operator==(const PdfRef&, const PdfRef&) = default;
};

class PdfValue;
struct PdfEntry;
using PdfArray = std::vector<PdfValue>;

// A dictionary whose keys (names, without "/") keep the order in which they were first set.
class PdfDict {
 public:
  PdfDict() = default;
  PdfDict(std::initializer_list<PdfEntry> entries);

  // Sets `key` to `value`: in its place when the key is there, else at the end.
  PdfDict& set(std::string_view key, PdfValue value);
  // The value under `key`, or null when there is none.
  const PdfValue* find(std::string_view key) const;

  // The entries in order: key(i) and value(i) for i below size().
  size_t size() const { return keys_.size(); }
  const std::string& key(size_t i) const { return keys_[i]; }
  const PdfValue& value(size_t i) const;

  friend bool operator==(const PdfDict&, const PdfDict&) = default;

 private:
  // Two lists rather than one of pairs, so that the dictionary is complete before PdfValue is.
  std::vector<std::string> keys_;
  std::vector<PdfValue> values_;
};

class PdfValue {
 public:
  using Variant =
      std::variant<std::monostate, int64_t, double, PdfName, PdfString, PdfRef, PdfArray, PdfDict>;

  // The null object.
  PdfValue() = default;
  template <std::integral I>
  requires(!std::same_as<I, bool>) PdfValue(I integer) : v_(static_cast<int64_t>(integer)) {}
  PdfValue(double real) : v_(real) {}
  PdfValue(PdfName name) : v_(std::move(name)) {}
  PdfValue(PdfString string) : v_(std::move(string)) {}
  PdfValue(PdfRef ref) : v_(ref) {}
  PdfValue(PdfArray array) : v_(std::move(array)) {}
  PdfValue(PdfDict dict) : v_(std::move(dict)) {}

  const Variant& variant() const { return v_; }

  friend bool operator==(const PdfValue&, const PdfValue&) = default;

 private:
  Variant v_;
};

struct PdfEntry {
  std::string key;
  PdfValue value;
  friend bool operator==(const PdfEntry&, const PdfEntry&) = default;
};

inline const PdfValue& PdfDict::value(size_t i) const {
  return values_[i];
}

// A name value: pdf_name("Page") is /Page.
inline PdfValue pdf_name(std::string text) {
  return PdfName{std::move(text)};
}

// Appends the value as the PDF file holds it: integers in decimal, reals by pdf_real, names with
// "#xx" for bytes outside the regular characters, strings between parentheses, references as
// "n 0 R", arrays "[a b]" and dictionaries "<< /Key value >>".
void append_pdf_value(std::string& out, const PdfValue& value);

// A real as PDF content and files want it: the shortest decimal that reads back as the same
// double, never in exponent form, without a decimal point when it is whole ("595.28", "300").
// A value that is not finite, which PDF cannot hold, is written as 0.
std::string pdf_real(double value);

}  // namespace tovik
