// For tests only: how failures show document values (each run and block spelled out, instead
// of bytes), and short ways to build them.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "core/document/document.hpp"

namespace tovik {

// Flags are printed when set, so a plain run shows as its quoted text alone and two runs that
// differ in formatting look different in a failure.
inline void PrintTo(const TextRun& run, std::ostream* os) {
  *os << '"' << run.text << '"';
  if (run.bold) *os << " bold";
  if (run.italic) *os << " italic";
  if (run.code) *os << " code";
  if (run.link) *os << " link=" << *run.link;
}

inline void print_runs(const Runs& runs, std::ostream* os) {
  *os << '[';
  for (size_t i = 0; i < runs.size(); ++i) {
    if (i > 0) *os << ", ";
    PrintTo(runs[i], os);
  }
  *os << ']';
}

namespace block {

// These overloads sit in block beside their types, where GoogleTest's lookup finds them. The level
// goes through int{} so that it prints as a digit, not as a character code.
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
  if (b.number) *os << *b.number << ' ';
  print_runs(b.runs, os);
}
inline void PrintTo(const Quote& b, std::ostream* os) {
  *os << "Quote ";
  print_runs(b.runs, os);
}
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

namespace document_testing {

// The flags are positional: run("b", true) is bold, run("i", false, true) italic. Formatting that
// is left out is off.
inline TextRun run(std::string text, bool bold = false, bool italic = false, bool code = false) {
  TextRun r = plain_run(std::move(text));
  r.bold = bold;
  r.italic = italic;
  r.code = code;
  return r;
}
inline TextRun linked(std::string text, std::string target) {
  TextRun r = plain_run(std::move(text));
  r.link = std::move(target);
  return r;
}
// Returns a Block rather than a Paragraph, so it can stand in a Document's braces beside other
// kinds.
inline Block para(Runs runs) {
  return block::Paragraph{std::move(runs)};
}
// Passing std::nullopt makes a bulleted item, a number a numbered one; the text becomes a single
// plain run.
inline Block item(std::optional<uint32_t> n, std::string text) {
  return block::ListItem{n, {run(std::move(text))}};
}

}  // namespace document_testing
}  // namespace tovik
