// A document's object streams checked before qpdf inflates any of them.
//
// An object stream holds many objects in one compressed stream, and qpdf inflates the whole
// stream into memory and parses every object in it the first time any one of them is needed: a
// megabyte of Flate data holding the page tree and a gigabyte of padding costs a gigabyte and a
// minute at the first look at the page tree. The streams are found in the cross-reference
// streams (each object stored in one names its stream), and each is inflated by us first, into a
// counter rather than memory, within one budget for the document. Every road that opens a PDF
// through qpdf checks it, through whichever of qpdf's interfaces it opened the document with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <qpdf/qpdf-c.h>

#include "core/base/result.hpp"

class QPDF;

namespace tovik::pdf_internal {

// What all of a document's object streams may inflate to together, and the objects they may
// hold: far beyond what the objects of any real document take.
inline constexpr uint64_t kMostObjectStreamBytes = uint64_t{256} << 20;
inline constexpr uint64_t kMostObjectStreamObjects = 1'000'000;

// Up to `size` bytes of the file from `offset` (fewer at its end).
using ReadAt = std::function<std::string(uint64_t offset, size_t size)>;

// Reads the file open at `fd` (which must outlive the reader) without moving its offset.
ReadAt read_descriptor(int fd);

// Refuses with "Couldn't open {name}: its object streams ..." a document, just read by qpdf and
// with no object resolved yet, whose object streams would inflate past kMostObjectStreamBytes or
// hold more than kMostObjectStreamObjects objects. `file_size` and `read_at` give the file's
// bytes, to find its newest cross-reference section. A document without cross-reference streams
// (or whose sections cannot be found, which qpdf then rebuilds) passes.
Result<void> check_object_streams(qpdf_data q, uint64_t file_size, const ReadAt& read_at,
                                  const std::string& name);
// The same check of a document opened through qpdf's C++ interface.
Result<void> check_object_streams(QPDF& pdf, uint64_t file_size, const ReadAt& read_at,
                                  const std::string& name);

}  // namespace tovik::pdf_internal
