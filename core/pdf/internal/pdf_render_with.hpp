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
Result<void> for_each_page_text_with(const PdfiumLoad& renderer, const std::filesystem::path& pdf,
                                     const PageTextSink& sink, const std::stop_token& stop = {});
Result<std::vector<std::string>> pdf_page_texts_with(const PdfiumLoad& renderer,
                                                     const std::filesystem::path& pdf,
                                                     const std::stop_token& stop = {});

}  // namespace tovik::pdf_internal
