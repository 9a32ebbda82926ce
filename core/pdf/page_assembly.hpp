// New PDFs built from chosen pages of existing ones: arranging, merging and splitting.
//
// The result is always a fresh document (version 1.7, no document information) that receives
// the chosen pages and everything they reach, under a new page tree and catalogue; outlines,
// forms, named destinations and metadata of the sources are not carried over. A page keeps what
// it inherits from its source's page tree (MediaBox, CropBox, Resources, Rotate, resolved even
// when given indirectly), and a page with no MediaBox anywhere gets US Letter. Links between
// chosen pages point at the copies when the target page was copied first; links to pages not
// copied become null. Streams are copied as they are stored, never decoded; those without a
// filter are Flate-compressed. Outputs are new files, written only once complete.
//
// Plain blocking calls without shared state: any number may run at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/records/request_options.hpp"

namespace tovik {

// A page's /Rotate as assembly and markup read it: an integer, or a real whose value is a whole
// number (90.0 is 90), held to 32 bits; any other value counts as 0. Not reduced.
int32_t rotation_value(std::optional<double> number, bool is_integer);

// The rotation a page ends with: (own + added) reduced into 0..359 (−90 gives 270).
int32_t combined_rotation(int64_t own, int64_t added);

// The picks in order, each page of `sources[pick.source]` turned by pick.rotate more than its own
// rotation, written to `output`. Sources no pick names are never opened. Fails with "No pages
// were chosen.", "A page refers to a missing file.", "Page {n} doesn't exist." (1-based), the
// errors of open_pdf, or Io when writing fails. Gives the name the PDF was published under:
// `output`, or the next free name of its reservation when another copy of the program published
// there first.
Result<std::filesystem::path> assemble_pages(std::span<const std::filesystem::path> sources,
                                             std::span<const Pick> picks,
                                             const std::filesystem::path& output);

// Every page of every source, file after file, unturned. Each source is opened once; files
// without pages at all give "No pages were chosen.". Gives the name published, as assemble_pages.
Result<std::filesystem::path> merge_pdfs(std::span<const std::filesystem::path> sources,
                                         const std::filesystem::path& output);

// One new PDF per group of the page-range text (parse_page_ranges), written into a new folder
// "{stem} pages" in the context's output folder as "{stem} p3.pdf" or "{stem} p1-4.pdf"; the
// paths in group order, in the folder as it was published (the next free name of its
// reservation when another copy of the program published one there first). The token is tested
// before each group, progress reported after each. The folder is built under a hidden name and
// appears whole once every group is written; a failure or a cancel leaves nothing.
Result<std::vector<std::filesystem::path>> split_pdf(const std::filesystem::path& source,
                                                     std::string_view ranges,
                                                     const TaskContext& context);

}  // namespace tovik
