// RawPdf: a PDF file written out by hand, object by object, for tests that need bytes no PDF
// writer of the engine would make (a damaged tree, a hostile stream, a page drawn directly).
//
// Test support only. Pure; safe on any thread.
#pragma once

#include <string>
#include <vector>

namespace tovik::testing {

// A PDF 1.7 file whose objects are `objects` in order (the first is number 1, the catalog the
// trailer's /Root points at), with a cross-reference table giving each one's offset.
std::string raw_pdf(const std::vector<std::string>& objects);

}  // namespace tovik::testing
