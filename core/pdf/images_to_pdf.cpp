/*
 * Builds a PDF in memory, one picture at a time, and hands it to finish_pdf once the loop has
 * handled them all. Each pass decodes, flattens and encodes a picture, then adds its image, its
 * drawing commands and a page that refers to both. The first error or a seen cancel returns from
 * the loop, so finish_pdf is not reached.
 */
#include "core/pdf/images_to_pdf.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/pdf/internal/new_pdf.hpp"
#include "core/picture/flatten.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/save_picture.hpp"

namespace tovik {

PicturePlacement place_picture(uint32_t width, uint32_t height, PageSize page_size, double margin) {
  // The NaN test comes first because clamp compares, and comparisons with NaN are false, so NaN
  // would pass through.
  margin = std::isnan(margin) ? 0 : std::clamp(margin, 0.0, kMaxPictureMargin);
  const double w = width;
  const double h = height;
  const bool landscape = width > height;

  PicturePlacement p;
  switch (page_size) {
    case PageSize::fit:
      p.page_width = w + 2 * margin;
      p.page_height = h + 2 * margin;
      break;
    case PageSize::a4:
      p.page_width = landscape ? 841.89 : 595.28;
      p.page_height = landscape ? 595.28 : 841.89;
      break;
    case PageSize::letter:
      p.page_width = landscape ? 792 : 612;
      p.page_height = landscape ? 612 : 792;
      break;
  }
  // The smaller ratio keeps the whole picture inside the margins. A 1000 × 2000 picture on A4 with
  // margin 36 gives min(0.523, 0.385), so it is drawn about 385 wide and 770 high at x ≈ 105, y =
  // 36. For fit both ratios are 1.
  const double scale = std::min((p.page_width - 2 * margin) / w, (p.page_height - 2 * margin) / h);
  p.width = scale * w;
  p.height = scale * h;
  p.x = (p.page_width - p.width) / 2;
  p.y = (p.page_height - p.height) / 2;
  return p;
}

std::string picture_page_contents(const PicturePlacement& p) {
  // An image fills the unit square, so cm stretches it to width by height and moves it to x, y; q
  // and Q confine that matrix to this drawing.
  return fmt::format("q {:.3f} 0 0 {:.3f} {:.3f} {:.3f} cm /Im0 Do Q", p.width, p.height, p.x, p.y);
}

Result<std::filesystem::path> images_to_pdf(std::span<const std::filesystem::path> pictures,
                                            PageSize page_size, double margin,
                                            const std::filesystem::path& output,
                                            const TaskContext& context) {
  const auto quality = std::max<uint8_t>(context.settings().quality, 70);

  NewPdf pdf;
  // Reserved up front because each page names its parent before the page tree is written.
  const uint32_t root = pdf.reserve();
  std::vector<PdfRef> kids;
  kids.reserve(pictures.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (context.cancelled()) return fail(CoreError::cancelled());

    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> jpeg;
    {
      // The inner scope drops the decoded and flattened pictures before the PDF objects are built;
      // only the size and the JPEG bytes outlive it.
      auto picture = open_picture(pictures[i]);
      if (!picture) return fail(std::move(picture.error()));
      auto flat = flatten_onto(*picture, kWhite);
      if (!flat) return fail(std::move(flat.error()));
      width = flat->width();
      height = flat->height();
      auto encoded = encode_jpeg(*flat, quality);
      if (!encoded) return fail(std::move(encoded.error()));
      jpeg = std::move(*encoded);
    }

    // DCTDecode lets the JPEG bytes go in as they are, so Width and Height must be those of the
    // encoded picture.
    const uint32_t image = pdf.add(PdfStream{{{"Type", pdf_name("XObject")},
                                              {"Subtype", pdf_name("Image")},
                                              {"Width", width},
                                              {"Height", height},
                                              {"ColorSpace", pdf_name("DeviceRGB")},
                                              {"BitsPerComponent", 8},
                                              {"Filter", pdf_name("DCTDecode")}},
                                             std::string(jpeg.begin(), jpeg.end())});
    jpeg = {};
    const PicturePlacement place = place_picture(width, height, page_size, margin);
    const uint32_t contents = pdf.add(PdfStream{{}, picture_page_contents(place)});
    // The key must match the /Im0 in the page contents. Resources belong to one page, so every
    // page can reuse the name.
    const PdfDict xobjects{{"Im0", PdfRef{image}}};
    kids.push_back(PdfRef{
        pdf.add(PdfDict{{"Type", pdf_name("Page")},
                        {"Parent", PdfRef{root}},
                        {"Contents", PdfRef{contents}},
                        {"Resources", PdfDict{{"XObject", xobjects}}},
                        {"MediaBox", PdfArray{0, 0, place.page_width, place.page_height}}})});

    // With four pictures the first page reports 0.25; the last reports 1.0 before finish_pdf runs.
    context.progress(
        std::min(static_cast<double>(i + 1) / static_cast<double>(pictures.size()), 1.0));
  }
  return finish_pdf(std::move(pdf), root, std::move(kids), output);
}

Result<std::filesystem::path> picture_to_pdf(const std::filesystem::path& picture,
                                             const std::filesystem::path& output,
                                             const TaskContext& context) {
  return images_to_pdf(std::span(&picture, 1), PageSize::fit, 0, output, context);
}

}  // namespace tovik
