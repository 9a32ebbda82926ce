// How test failures show document values: each run and block spelled out, instead of bytes.
// For tests only.
#pragma once

#include <ostream>

#include "core/document/document.hpp"

namespace tovik {

// GoogleTest finds PrintTo by argument-dependent lookup, so each overload must stay in the
// namespace of its type.
inline void PrintTo(const TextRun& run, std::ostream* os) {
  *os << '"' << run.text << '"';
  if (run.bold) *os << " bold";
  if (run.italic) *os << " italic";
  if (run.code) *os << " code";
  if (run.link) *os << " link=" << *run.link;
}

// Gives, for example, ["a", "b" bold]; no runs give [].
inline void print_runs(const Runs& runs, std::ostream* os) {
  *os << '[';
  for (size_t i = 0; i < runs.size(); ++i) {
    if (i > 0) *os << ", ";
    PrintTo(runs[i], os);
  }
  *os << ']';
}

namespace block {

// The int{} makes the level print as a number; an eight-bit integer would be streamed as a
// character.
inline void PrintTo(const Heading& b, std::ostream* os) {
  *os << "Heading " << int{b.level} << ' ';
  print_runs(b.runs, os);
}
inline void PrintTo(const Paragraph& b, std::ostream* os) {
  *os << "Paragraph ";
  print_runs(b.runs, os);
}
inline void PrintTo(const ListItem& b, std::ostream* os) {
  *os << "ListItem ";
  // A bulleted item has no number, so it prints as ListItem ["dot"], a numbered one as ListItem 3
  // ["three"].
  if (b.number) *os << *b.number << ' ';
  print_runs(b.runs, os);
}
inline void PrintTo(const Quote& b, std::ostream* os) {
  *os << "Quote ";
  print_runs(b.runs, os);
}
// The text is not escaped, so its line feeds break the printed line.
inline void PrintTo(const Code& b, std::ostream* os) {
  *os << "Code \"" << b.text << '"';
}
inline void PrintTo(const Rule&, std::ostream* os) {
  *os << "Rule";
}
inline void PrintTo(const PageBreak&, std::ostream* os) {
  *os << "PageBreak";
}

}  // namespace block
}  // namespace tovik
