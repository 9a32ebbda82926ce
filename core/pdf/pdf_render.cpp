#include "core/pdf/pdf_render.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/base/input_file.hpp"
#include "core/base/paths.hpp"
#include "core/files/output_names.hpp"
#include "core/pdf/internal/bounded_inflate.hpp"
#include "core/pdf/internal/content_text.hpp"
#include "core/pdf/internal/draw_budget.hpp"
#include "core/pdf/internal/pdf_render_with.hpp"
#include "core/pdf/internal/qpdf_handles.hpp"
#include "core/pdf/open_pdf.hpp"
#include "core/picture/save_picture.hpp"
#include "core/text/utf16.hpp"
#include "core/text/white_space.hpp"

namespace tovik {

namespace {

uint32_t rounded_side(double v) {
  if (!(v >= 1)) return 1;  // also NaN
  if (v >= static_cast<double>(std::numeric_limits<uint32_t>::max())) {
    return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(std::lround(v));
}

CoreError cannot_open(const std::string& reason) {
  return error_from_message(fmt::format("Couldn't open the PDF: {}", reason));
}

// A document opened for the renderer with the budget that each of its pages is checked against
// before the renderer loads it; both read the one open file.
struct CheckedDocument {
  pdf_internal::DrawBudget budget;
  PdfiumDocument document;

  // Page `index`, loaded once what it would decode for `use` is known to be within bounds.
  Result<PdfiumPage> page(uint32_t index, pdf_internal::PageUse use, const std::stop_token& stop) {
    if (index >= document.page_count()) {
      return fail(error_from_message(fmt::format("Page {} doesn't exist.", uint64_t{index} + 1)));
    }
    auto checked = budget.check_page(index, use, stop);
    if (!checked) return fail(std::move(checked.error()));
    auto page = document.page(index);
    if (!page) return fail(error_from_message(page.error()));
    return std::move(*page);
  }
};

// The document over a file this module opened, `name` being its display name.
Result<CheckedDocument> open_file_with(const PdfiumLoad& renderer, InputFile file,
                                       const std::string& name) {
  auto budget = pdf_internal::DrawBudget::open(file.fd(), name);
  if (!budget) return fail(std::move(budget.error()));
  auto document = (*renderer)->open(std::move(file), name);
  if (!document) return fail(cannot_open(document.error()));
  return CheckedDocument{std::move(*budget), std::move(*document)};
}

Result<CheckedDocument> open_with(const PdfiumLoad& renderer, const std::filesystem::path& pdf) {
  if (!renderer) return fail(pdfium_unavailable(renderer));
  // Opened here, outside the renderer's lock, and never by the renderer from the path.
  auto file = open_renderer_input(pdf);
  if (!file) return fail(cannot_open(file.error()));
  return open_file_with(renderer, std::move(*file), display_name(pdf));
}

// The file open at `file` opened once more, through its descriptor rather than its name, so
// that it is the same file whatever the name now leads to.
Result<InputFile> open_again(const InputFile& file, const std::string& name) {
  auto again = open_renderer_input(fmt::format("/proc/self/fd/{}", file.fd()));
  if (!again) return fail(cannot_open(fmt::format("{} can't be read again.", name)));
  return std::move(*again);
}

// Page `index` drawn `width` pixels wide (render_size) as an rgba8 picture: drawn straight into
// the picture's own pixels, which are not cleared first, since the drawing lays every byte.
Result<Picture> draw(const PdfiumPage& page, uint32_t index, uint32_t width) {
  const RenderSize size = render_size(page.width(), page.height(), width);
  auto cannot = [&](const std::string& reason) {
    return fail(error_from_message(
        fmt::format("Page {} couldn't be drawn: {}", uint64_t{index} + 1, reason)));
  };
  // Refused before the memory is asked for.
  if (auto refusal = bitmap_refusal(size.width, size.height)) return cannot(*refusal);
  Result<Picture> picture = Picture::unfilled(size.width, size.height, PixelLayout::rgba8);
  if (!picture) return cannot("there isn't enough memory to draw it.");
  auto drawn = page.draw(picture->pixels(), size.width, size.height);
  if (!drawn) return cannot(drawn.error());
  return picture;
}

bool valid_utf16(std::u16string_view units) {
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

// The page's text, empty when it has no text layer or the layer is not valid UTF-16.
std::string page_text(const PdfiumPage& page) {
  const auto units = page.text();
  if (!units || !valid_utf16(*units)) return std::string();
  return utf16_to_utf8(*units);
}

// What a document open for its page texts is estimated to hold (held_estimate), past which it is
// opened afresh.

// What one page's content streams may decode to, all together, when read without the renderer.
constexpr size_t kMaxPageContent = size_t{64} << 20;
// Streams with filters other than Flate are decoded by qpdf without a ceiling, so only small ones.
constexpr size_t kMaxOtherFiltered = size_t{64} << 10;

std::string stored_data(qpdf_data q, qpdf_oh stream, qpdf_stream_decode_level_e level) {
  unsigned char* data = nullptr;
  size_t length = 0;
  QPDF_BOOL filtered = QPDF_FALSE;
  std::string out;
  if (!(qpdf_oh_get_stream_data(q, stream, level, &filtered, &data, &length) & QPDF_ERRORS) &&
      data && (level == qpdf_dl_none || filtered)) {
    out.assign(reinterpret_cast<const char*>(data), length);
  }
  std::free(data);
  return out;
}

bool is_flate(qpdf_data q, qpdf_oh filter) {
  if (qpdf_oh_is_array(q, filter)) {
    if (qpdf_oh_get_array_n_items(q, filter) != 1) return false;
    pdf_internal::Handle only(q, qpdf_oh_get_array_item(q, filter, 0));
    return is_flate(q, only);
  }
  return qpdf_oh_is_name_and_equals(q, filter, "/FlateDecode") ||
         qpdf_oh_is_name_and_equals(q, filter, "/Fl");
}

// One content stream's decoded bytes within what the page may still take; empty when it cannot
// be read or would pass that.
std::string content_data(qpdf_data q, qpdf_oh stream, size_t room) {
  pdf_internal::Handle dict(q, qpdf_oh_get_dict(q, stream));
  pdf_internal::Handle filter(q, qpdf_oh_get_key(q, dict, "/Filter"));
  if (qpdf_oh_is_null(q, filter)) {
    std::string raw = stored_data(q, stream, qpdf_dl_none);
    return raw.size() <= room ? raw : std::string();
  }
  if (is_flate(q, filter) && !qpdf_oh_has_key(q, dict, "/DecodeParms")) {
    return pdf_internal::inflate_bounded(stored_data(q, stream, qpdf_dl_none), room)
        .value_or(std::string());
  }
  if (stored_data(q, stream, qpdf_dl_none).size() > kMaxOtherFiltered) return {};
  std::string decoded = stored_data(q, stream, qpdf_dl_generalized);
  return decoded.size() <= room ? decoded : std::string();
}

std::string page_content(qpdf_data q, qpdf_oh page) {
  pdf_internal::Handle contents(q, qpdf_oh_get_key(q, page, "/Contents"));
  std::vector<qpdf_oh> streams;
  if (qpdf_oh_is_stream(q, contents)) {
    streams.push_back(qpdf_oh_new_object(q, contents));
  } else if (qpdf_oh_is_array(q, contents)) {
    const int n = qpdf_oh_get_array_n_items(q, contents);
    for (int i = 0; i < n; ++i)
      streams.push_back(qpdf_oh_get_array_item(q, contents, i));
  }
  std::string all;
  for (qpdf_oh stream : streams) {
    if (qpdf_oh_is_stream(q, stream) && all.size() < kMaxPageContent) {
      all += content_data(q, stream, kMaxPageContent - all.size());
      // Streams of one page are one content stream split anywhere between tokens.
      all += '\n';
    }
    qpdf_oh_release(q, stream);
  }
  return all;
}

// The page texts through qpdf, for when the renderer cannot be had.
Result<void> texts_from_contents(const std::filesystem::path& pdf, const PageTextSink& sink,
                                 const std::stop_token& stop) {
  auto loaded = open_pdf(pdf);
  if (!loaded) return fail(std::move(loaded.error()));
  qpdf_data q = loaded->handle();
  for (size_t i = 0; i < loaded->page_count(); ++i) {
    if (stop.stop_requested()) return fail(CoreError::cancelled());
    std::string text;
    {
      pdf_internal::Handle page(q, qpdf_get_page_n(q, i));
      text =
          std::string(trim_white_space(pdf_internal::content_stream_text(page_content(q, page))));
    }
    // A page that cannot be read leaves its error behind; it must not fail the next page.
    while (qpdf_more_warnings(q))
      qpdf_next_warning(q);
    if (qpdf_has_error(q)) qpdf_get_error(q);
    auto taken = sink(static_cast<uint32_t>(i), text);
    if (!taken) return taken;
  }
  return {};
}

}  // namespace

RenderSize render_size(double page_width, double page_height, uint32_t width) {
  const double w = width;
  double scale = w / page_width;
  if (page_height * scale > 4 * w) scale = 4 * w / page_height;
  if (!std::isfinite(scale) || scale <= 0) return {1, 1};
  return {rounded_side(page_width * scale), rounded_side(page_height * scale)};
}

uint32_t picture_width_for(double page_width) {
  const double w = std::round(2 * page_width);
  if (!(w >= 16)) return 16;
  return rounded_side(w);
}

namespace pdf_internal {

Result<Picture> render_pdf_page_with(const PdfiumLoad& renderer, const std::filesystem::path& pdf,
                                     uint32_t index, uint32_t width, const std::stop_token& stop) {
  auto document = open_with(renderer, pdf);
  if (!document) return fail(std::move(document.error()));
  auto page = document->page(index, pdf_internal::PageUse::draw, stop);
  if (!page) return fail(std::move(page.error()));
  return draw(*page, index, width);
}

Result<std::vector<std::filesystem::path>> pdf_to_pictures_with(const PdfiumLoad& renderer,
                                                                const std::filesystem::path& pdf,
                                                                const std::filesystem::path& folder,
                                                                Format target,
                                                                const TaskContext& context) {
  auto document = open_with(renderer, pdf);
  if (!document) return fail(std::move(document.error()));
  const uint32_t count = document->document.page_count();
  const std::string stem = output_stem(pdf);
  // One page at a time is measured, loaded and drawn (the document and its budget serve one
  // thread at a time, and the renderer draws one page at a time anyway) while the pages drawn
  // before are saved on other threads. Pages are drawn on white, so every picture is saved as
  // opaque rgb8, its alpha dropped in place: the renderer's own three-byte drawing would blend
  // the edges of text a level differently from the four-byte one that single pages use.
  std::mutex drawing;
  // The first failure in page order, the pages done and the paths, under `finishing`.
  std::mutex finishing;
  std::optional<std::pair<uint32_t, CoreError>> failure;
  std::atomic<bool> failed{false};
  uint32_t done = 0;
  std::vector<std::filesystem::path> written(count);
  auto one_page = [&](size_t job) {
    // Pages start in order: every page before a failed one has started and ends before run_jobs.
    if (failed.load(std::memory_order_relaxed)) return;
    const auto i = static_cast<uint32_t>(job);
    Result<std::filesystem::path> outcome = [&]() -> Result<std::filesystem::path> {
      Result<Picture> picture = [&]() -> Result<Picture> {
        std::lock_guard hold(drawing);
        auto page = document->page(i, pdf_internal::PageUse::draw, context.token());
        if (!page) return fail(std::move(page.error()));
        return draw(*page, i, picture_width_for(page->width()));
      }();
      if (picture) picture = convert_layout(std::move(*picture), PixelLayout::rgb8);
      if (!picture) return fail(std::move(picture.error()));
      auto path = reserve_output_path(folder, stem, fmt::format("page {}", uint64_t{i} + 1),
                                      format_extension(target));
      return save_picture(*picture, path, target, context.settings());
    }();
    std::lock_guard hold(finishing);
    if (!outcome) {
      if (!failure || i < failure->first) failure.emplace(i, std::move(outcome.error()));
      failed.store(true, std::memory_order_relaxed);
      return;
    }
    written[i] = std::move(*outcome);
    ++done;
    context.progress(std::min(static_cast<double>(done) / count, 1.0));
  };
  // Every page the renderer counts: a page that fails to load is an error, never the end.
  const size_t parallel =
      std::max<size_t>(1, std::min<size_t>(count, context.executor().concurrency()));
  auto ran = context.run_jobs(count, parallel, one_page);
  if (failure) return fail(std::move(failure->second));
  if (!ran) return fail(std::move(ran.error()));
  return written;
}

uint64_t held_estimate(uint64_t measured_bytes, uint32_t pages) {
  return 2 * measured_bytes + uint64_t{pages} * kHeldPerPage;
}

Result<void> for_each_page_text_with(const PdfiumLoad& renderer, const std::filesystem::path& pdf,
                                     const PageTextSink& sink, const std::stop_token& stop,
                                     uint64_t most_held, TextReading* reading) {
  if (!renderer) return texts_from_contents(pdf, sink, stop);
  auto file = open_renderer_input(pdf);
  if (!file) return fail(cannot_open(file.error()));
  const std::string name = display_name(pdf);
  // Kept open to open the same file again once the document holds too much.
  auto anchor = open_again(*file, name);
  if (!anchor) return fail(std::move(anchor.error()));
  auto opened = open_file_with(renderer, std::move(*file), name);
  if (!opened) return fail(std::move(opened.error()));
  std::optional<CheckedDocument> document(std::move(*opened));
  TextReading done{.openings = 1};
  // Read by the openings closed so far, and the pages read since the last one.
  uint64_t read_before = 0;
  uint32_t pages_open = 0;
  const uint32_t count = document->document.page_count();
  for (uint32_t i = 0; i < count; ++i) {
    if (stop.stop_requested()) return fail(CoreError::cancelled());
    // Each opening costs a walk to the page it starts at, so reopening only when the memory
    // bound needs it keeps the reading linear in the pages.
    if (pages_open > 0 &&
        held_estimate(document->budget.measured_bytes(), pages_open) > most_held) {
      auto again = open_again(*anchor, name);
      if (!again) return fail(std::move(again.error()));
      read_before += document->document.bytes_read();
      // The old document is closed before the new one opens, so only one is held at a time.
      document.reset();
      auto reopened = open_file_with(renderer, std::move(*again), name);
      if (!reopened) return fail(std::move(reopened.error()));
      document.emplace(std::move(*reopened));
      ++done.openings;
      pages_open = 0;
    }
    std::string text;
    {
      auto page = document->page(i, pdf_internal::PageUse::read, stop);
      if (!page) return fail(std::move(page.error()));
      text = page_text(*page);
    }
    ++pages_open;
    auto taken = sink(i, text);
    if (!taken) return taken;
  }
  done.bytes_read = read_before + document->document.bytes_read();
  if (reading) *reading = done;
  return {};
}

Result<std::vector<std::string>> pdf_page_texts_with(const PdfiumLoad& renderer,
                                                     const std::filesystem::path& pdf,
                                                     const std::stop_token& stop) {
  std::vector<std::string> texts;
  auto read = for_each_page_text_with(
      renderer, pdf,
      [&](uint32_t, std::string_view text) -> Result<void> {
        texts.emplace_back(text);
        return {};
      },
      stop);
  if (!read) return fail(std::move(read.error()));
  return texts;
}

}  // namespace pdf_internal

Result<Picture> render_pdf_page(const std::filesystem::path& pdf, uint32_t index, uint32_t width,
                                const std::stop_token& stop) {
  return pdf_internal::render_pdf_page_with(init_pdfium_once(), pdf, index, width, stop);
}

Result<std::vector<std::filesystem::path>> pdf_to_pictures(const std::filesystem::path& pdf,
                                                           const std::filesystem::path& folder,
                                                           Format target,
                                                           const TaskContext& context) {
  return pdf_internal::pdf_to_pictures_with(init_pdfium_once(), pdf, folder, target, context);
}

Result<std::vector<std::string>> pdf_page_texts(const std::filesystem::path& pdf,
                                                const std::stop_token& stop) {
  return pdf_internal::pdf_page_texts_with(init_pdfium_once(), pdf, stop);
}

Result<void> for_each_pdf_page_text(const std::filesystem::path& pdf, const PageTextSink& sink,
                                    const std::stop_token& stop) {
  return pdf_internal::for_each_page_text_with(init_pdfium_once(), pdf, sink, stop);
}

}  // namespace tovik
