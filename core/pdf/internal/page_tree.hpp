// The page tree walked by us, without recursion and within fixed bounds, before qpdf walks it.
//
// qpdf's own walk recurses once per level and copies a page listed twice, so a tree nested a
// hundred thousand levels deep overflows the stack and one page listed a million times takes
// gigabytes. Every document is walked here first, the way qpdf will walk it (a node with /Kids
// is an inner node, anything else a page), and refused past the bounds; qpdf's walk then only
// ever sees a tree it can hold.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <qpdf/qpdf-c.h>

#include "core/base/result.hpp"

namespace tovik::pdf_internal {

// Deeper than any tree a program writes (a balanced one of two kids a node reaches a million
// pages in 20 levels), shallow enough that qpdf's recursion stays far inside a thread's stack.
// Every road that walks a page tree refuses a node at this depth (the root at 0), so that no
// file is counted by one road and refused by another.
inline constexpr size_t kDeepestPageTree = 256;

// "Couldn't open {name}: its page tree is nested more than {kDeepestPageTree} levels deep."
CoreError page_tree_too_deep(const std::string& name);

// "Couldn't open the PDF: {name} isn't a PDF or is damaged.": the renderer's refusal of a file it
// cannot read as a PDF, which every road that opens an existing PDF gives for such a file.
CoreError damaged_pdf(const std::string& name);

// Whether the trailer's /Root is a catalogue whose /Pages is a dictionary: without one the
// renderer refuses the file, and nothing written from it would hold a page. May leave an error
// in `q` when there is no catalogue.
bool has_page_tree(qpdf_data q);

// The pages of the tree under the catalogue's /Pages, counted as qpdf's walk will list them
// (a page listed twice counts twice). Refuses with "Couldn't open {name}: ..." a tree that nests
// deeper than kDeepestPageTree, lists more than `most_pages` pages, or reaches an inner node
// twice (which qpdf takes for a loop). The work is bounded by `most_pages` and the number of
// inner nodes, each visited once.
Result<size_t> walk_page_tree(qpdf_data q, const std::string& name, size_t most_pages);

// The catalogue's /Pages /Count when it is believable for `most_pages` at most: an integer no
// greater than that bound, over a /Kids array with no more entries than the count and empty
// exactly when the count is 0. Nothing when it is not, and the tree must be walked.
std::optional<size_t> declared_page_count(qpdf_data q, size_t most_pages);

}  // namespace tovik::pdf_internal
