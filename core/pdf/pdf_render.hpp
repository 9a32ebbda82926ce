// PDF pages as pictures, and the text of every page, through the PDF renderer.
//
// The renderer (PDFium, core/pdfium) is loaded once for the process on first use. Rendering needs
// it and fails with PdfUnavailable ("PDF rendering isn't available: ...") without it; the page
// texts fall back to reading the content streams through qpdf. Every call opens its own
// document and closes it before returning; nothing is cached but the loaded renderer. The
// functions may run on any number of threads at once: the renderer's binding layer lets one call
// into the library run at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/formats/format_table.hpp"
#include "core/pdfium/pdfium.hpp"
#include "core/picture/picture.hpp"

namespace tovik {

// The bitmap size of a page of page_width × page_height points drawn `width` pixels wide and at
// most 4 × width tall: scaled by width / page_width, or by 4 × width / page_height when that
// would be taller, each side rounded and at least 1.
struct RenderSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const RenderSize&, const RenderSize&) = default;
};
RenderSize render_size(double page_width, double page_height, uint32_t width);

// The pixel width pdf_to_pictures draws a page of that many points at: twice it, rounded (halves
// away from zero), at least 16; 16 for a width that is not a number.
uint32_t picture_width_for(double page_width);

// Before the renderer loads a page, what the page would make it decode is measured (DrawBudget
// in internal/draw_budget.hpp): a page tree nested past the renderer's own depth, or a page whose
// streams would decode past 128 MiB, is refused with one sentence naming the file ("Page 1 of
// bomb.pdf would take more than 128 MiB to draw."), and so is one whose pictures would decode past
// 512 MiB at the sizes they state ("... more than 512 MiB to draw."): every picture of a page to
// be drawn, the inline images of one whose text is read. The file is opened by this module, regular
// files only; "Couldn't open the PDF: {reason}" then names it ("pipe.pdf isn't a regular file.").

// Page `index` (from 0) of the PDF as an rgba8 picture `width` pixels wide (render_size). Fails
// with "Couldn't open the PDF: {reason}", "Page {n} doesn't exist.", or "Page {n} couldn't be
// drawn: {reason}" (also for a page whose picture would be too large), the refusals above, and
// CoreError::cancelled() once `stop` fires while the page is measured.
Result<Picture> render_pdf_page(const std::filesystem::path& pdf, uint32_t index, uint32_t width,
                                const std::stop_token& stop = {});

// Every page saved as a picture of `target` in `folder`, named "{stem} page {n}.{ext}" (unique
// names), at picture_width_for its width, opaque (rgb8, as drawn on white); the paths in page
// order. Pages are drawn one at a time and saved in parallel on the context's executor, so they
// may be written out of order; progress after each page written, the token tested before each
// page. A page that cannot be read, drawn or saved ends the call with that error (the first such
// page's, in page order); pictures already written stay, and the caller (which made the folder)
// removes them.
Result<std::vector<std::filesystem::path>> pdf_to_pictures(const std::filesystem::path& pdf,
                                                           const std::filesystem::path& folder,
                                                           Format target,
                                                           const TaskContext& context);

// One text per page, in page order. With the renderer: its text of the whole page, untrimmed
// (empty when the page has no text layer or its text is not valid UTF-16); a page it cannot load
// ends the call. Without it: each page's content streams read through qpdf (open_pdf's errors),
// trimmed, empty for a page whose contents cannot be read. The token is tested before each page
// and while a page is measured.
Result<std::vector<std::string>> pdf_page_texts(const std::filesystem::path& pdf,
                                                const std::stop_token& stop = {});

// What receives each page's text as soon as it is read: the page's index (from 0) and its text,
// which lives until the call returns. A failure ends the reading with that failure.
using PageTextSink = std::function<Result<void>(uint32_t index, std::string_view text)>;

// The page texts of pdf_page_texts, the same failures included, handed to `sink` one page at a
// time in page order, each released before the next page is read. The document is opened once
// and afresh only when what the renderer holds of the pages read passes a bound, so that the
// reading costs time in step with the pages and what it holds does not grow with their count.
Result<void> for_each_pdf_page_text(const std::filesystem::path& pdf, const PageTextSink& sink,
                                    const std::stop_token& stop = {});

}  // namespace tovik
