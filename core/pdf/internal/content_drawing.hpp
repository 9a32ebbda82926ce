// What a content stream asks the renderer to draw from its resources, and the inline images it
// holds, read as the stream's bytes go by.
//
// A ContentScanner follows content-stream syntax (comments, strings, names, numbers, arrays,
// dictionaries and operators) far enough to see the operators that draw something decoded:
// `Do` (an image or form), `scn` and `SCN` with a pattern's name, `gs` (a graphics state whose
// soft mask is a form), `Tf` (a Type 3 font's glyphs are content streams) and inline images
// (`BI` … `ID` … `EI`). An unfiltered inline image's data are passed over by the length its
// dictionary gives, as the renderer does; a filtered one's end is found by looking for `EI`,
// which its data may also hold, so after one the scan is uncertain() and the caller counts
// every resource as drawn. It holds a token at a time (a name cut at 4 KiB, a word at 256 bytes)
// whatever the stream's size, and never fails. One instance belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::pdf_internal {

// The most filters a picture's data are counted through: a longer list is refused, since each
// one is a decoding stage in front of the next and no real file chains more than a few.
inline constexpr size_t kMostFilters = 8;

// `a` × `b`, or the largest number when the product does not fit.
uint64_t saturating_product(uint64_t a, uint64_t b);

// A size as the renderer takes it from a number, in an image dictionary or an inline one: its
// integer part, 0 for what is no positive number, at most the largest 32-bit number.
uint64_t size_of(double value);

// The kinds of resource an operator names.
enum class Drawn { xobject, pattern, graphics_state, font };

// What an inline image's dictionary says of its size and data.
struct InlineImage {
  uint64_t width = 0;
  uint64_t height = 0;
  std::vector<std::string> filters;  // as written, short names or long ones, without the "/"
  bool has_parameters = false;       // a DecodeParms entry other than null
  bool one_channel = false;          // a stencil mask, or gray or indexed samples
  bool too_many_filters = false;     // more than kMostFilters, the rest not kept
};

// What the scanner reports, in the stream's order.
class ContentUses {
 public:
  virtual ~ContentUses() = default;
  // An operator naming `name` (without its "/", #-escapes decoded) of the resources of `kind`.
  virtual void named(Drawn kind, std::string_view name) = 0;
  // An inline image begins: its dictionary, then its data in pieces, then its end.
  virtual void inline_image(const InlineImage& image) = 0;
  virtual void inline_data(std::string_view bytes) = 0;
  virtual void inline_end() = 0;
};

class ContentScanner {
 public:
  explicit ContentScanner(ContentUses& uses) : uses_(uses) {}

  // Takes the next bytes of the content (a page's streams are taken one after another, with
  // white space between, as the renderer joins them).
  void take(std::string_view bytes);
  // Ends the content: a token or an inline image still open ends here.
  void finish();

  // Whether a filtered inline image (or an inline image dictionary cut short by an operator) was
  // met, after which what the scan saw may differ from what the renderer reads.
  bool uncertain() const { return uncertain_; }

 private:
  enum class State { normal, comment, literal, hex, name, word, less, greater, exact, search };

  void normal(char c);
  void end_name();
  // Ends a word at `next`, the character after it; true when `next` was taken as the single
  // white space after an inline image's ID.
  bool end_word(char next);
  void operand();
  void open();
  void close();
  void operation(std::string_view op);
  void begin_data();
  void end_data();
  void value(std::string_view text, bool is_name);

  ContentUses& uses_;
  State state_ = State::normal;
  std::string token_;
  int depth_ = 0;  // a literal string's parentheses
  bool escaped_ = false;
  // The last name among the operands of the coming operator.
  std::string name_;
  bool has_name_ = false;
  // Past an unfiltered inline image's data, where the renderer reads on to `EI`.
  bool awaiting_end_ = false;
  bool uncertain_ = false;
  // Inside BI … ID: the dictionary being read, its nesting, and the key waiting for a value.
  bool in_dictionary_ = false;
  int nesting_ = 0;
  std::string key_;
  InlineImage image_;
  std::string colour_space_;
  uint64_t bits_ = 8;
  bool mask_ = false;
  // Data left of an unfiltered inline image; how much of "EI" the search has seen after white
  // space (0, 1 or 2), and whether the last data byte was white space.
  uint64_t left_ = 0;
  int seen_ = 0;
  bool after_space_ = true;
};

}  // namespace tovik::pdf_internal
