// The rendering functions over a given renderer outcome rather than the process's, so that
// tests can run them as if the library were missing.
#pragma once

#include "core/pdf/pdf_render.hpp"

namespace tovik::pdf_internal {

Result<Picture> render_pdf_page_with(const PdfiumLoad& renderer, const std::filesystem::path& pdf,
                                     uint32_t index, uint32_t width,
                                     const std::stop_token& stop = {});
Result<std::vector<std::filesystem::path>> pdf_to_pictures_with(const PdfiumLoad& renderer,
                                                                const std::filesystem::path& pdf,
                                                                const std::filesystem::path& folder,
                                                                Format target,
                                                                const TaskContext& context);
// The renderer and the budget keep every object they parse, and the renderer every string of
// the pages' contents, for as long as a document is open. While its pages' texts are read, what
// they hold is estimated as twice what the measured streams decode to (each counted once) and
// kHeldPerPage for each page's own objects on both sides; past `most_held` the document is
// opened afresh before the next page, so what is held is bounded whatever the page count. A
// document whose estimate stays within it is opened once.
inline constexpr uint64_t kHeldPerPage = uint64_t{4} << 10;
inline constexpr uint64_t kMostHeldWhileReading = uint64_t{64} << 20;
uint64_t held_estimate(uint64_t measured_bytes, uint32_t pages);

// How a reading of the page texts went: the times the renderer opened the document, and the
// bytes it read of the file over all of them.
struct TextReading {
  uint32_t openings = 0;
  uint64_t bytes_read = 0;
};

// The page texts with the renderer (or without it, when it failed to load); `reading`, when
// given, receives how a reading with the renderer went once it has read every page.
Result<void> for_each_page_text_with(const PdfiumLoad& renderer, const std::filesystem::path& pdf,
                                     const PageTextSink& sink, const std::stop_token& stop = {},
                                     uint64_t most_held = kMostHeldWhileReading,
                                     TextReading* reading = nullptr);
Result<std::vector<std::string>> pdf_page_texts_with(const PdfiumLoad& renderer,
                                                     const std::filesystem::path& pdf,
                                                     const std::stop_token& stop = {});

}  // namespace tovik::pdf_internal
