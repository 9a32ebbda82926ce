/*
 * Shrinks a PDF by swapping large JPEG streams inside the open qpdf document, and strips metadata
 * by cutting two dictionary keys. For compression, the object ids are collected first, then each
 * object passes through qualifying_space, whose answer tells recompress which channel layout to
 * encode. The result is built in memory, because its size decides whether it or the source's own
 * bytes go to the output. Handles belong to one qpdf_data, so the opened PDF must outlive all the
 * work on them.
 */
#include "core/pdf/compress_pdf_images.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "core/base/input_file.hpp"
#include "core/base/output_file.hpp"
#include "core/pdf/internal/pdf_output.hpp"
#include "core/pdf/internal/qpdf_handles.hpp"
#include "core/pdf/open_pdf.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/pixel_ops.hpp"
#include "core/picture/save_picture.hpp"

namespace tovik {

namespace {

// Compared with the stored JPEG length, not the pixel count: 59999 bytes are left alone, 60000 are
// tried.
constexpr size_t kSmallestRecompressed = 60000;

using pdf_internal::Handle;

// Two qpdf handles can stand for the same object, so number and generation serve as its identity.
// The defaulted ordering is what std::set needs.
struct ObjectId {
  int number;
  int generation;
  friend auto operator<=>(const ObjectId&, const ObjectId&) = default;
};

// Every indirect object the trailer reaches, in ascending order. Stream data is not read.
std::vector<ObjectId> reachable_objects(qpdf_data q) {
  std::set<ObjectId> seen;
  // An explicit stack replaces recursion, so deep nesting can't exhaust the call stack. Every
  // handle pushed here is released after it is popped; direct objects are walked through but not
  // listed.
  std::vector<qpdf_oh> pending = {qpdf_get_trailer(q)};
  while (!pending.empty()) {
    const qpdf_oh oh = pending.back();
    pending.pop_back();
    if (qpdf_oh_is_indirect(q, oh)) {
      const ObjectId id{qpdf_oh_get_object_id(q, oh), qpdf_oh_get_generation(q, oh)};
      // PDF objects refer back to one another, as a page does to its parent, so without this test
      // the walk would not end.
      if (!seen.insert(id).second) {
        qpdf_oh_release(q, oh);
        continue;
      }
    }
    if (qpdf_oh_is_array(q, oh)) {
      const int n = qpdf_oh_get_array_n_items(q, oh);
      for (int i = 0; i < n; ++i)
        pending.push_back(qpdf_oh_get_array_item(q, oh, i));
    } else if (qpdf_oh_is_dictionary(q, oh) || qpdf_oh_is_stream(q, oh)) {
      // For a stream this is a new handle that needs its own release below; for a dictionary it is
      // oh itself, which must be released just once.
      const qpdf_oh dict = qpdf_oh_is_stream(q, oh) ? qpdf_oh_get_dict(q, oh) : oh;
      // The keys are copied before any is followed, because qpdf keeps one key iteration per
      // document and each returned name lasts only until the next call.
      std::vector<std::string> keys;
      qpdf_oh_begin_dict_key_iter(q, dict);
      while (qpdf_oh_dict_more_keys(q))
        keys.emplace_back(qpdf_oh_dict_next_key(q));
      for (const auto& key : keys)
        pending.push_back(qpdf_oh_get_key(q, dict, key.c_str()));
      if (dict != oh) qpdf_oh_release(q, dict);
    }
    qpdf_oh_release(q, oh);
  }
  return {seen.begin(), seen.end()};
}

// False for a missing key, which reads as null, and for an array, so "/Filter [/DCTDecode]"
// doesn't count as the bare name.
bool name_is(qpdf_data q, qpdf_oh dict, const char* key, const char* name) {
  Handle value(q, qpdf_oh_get_key(q, dict, key));
  return qpdf_oh_is_name_and_equals(q, value, name);
}

// The colour space of a picture worth re-encoding ("/DeviceRGB" or "/DeviceGray"), or nothing.
const char* qualifying_space(qpdf_data q, qpdf_oh stream) {
  if (!qpdf_oh_is_stream(q, stream)) return nullptr;
  Handle dict(q, qpdf_oh_get_dict(q, stream));
  if (!name_is(q, dict, "/Subtype", "/Image") || !name_is(q, dict, "/Filter", "/DCTDecode")) {
    return nullptr;
  }
  // Masks are drawn from the samples as they are; new samples would move their edges.
  if (qpdf_oh_has_key(q, dict, "/SMask") || qpdf_oh_has_key(q, dict, "/Mask")) return nullptr;
  // Spaces written as arrays, such as ICCBased ones, match neither name and leave the picture
  // alone. The results are literals, so they need no freeing.
  if (name_is(q, dict, "/ColorSpace", "/DeviceRGB")) return "/DeviceRGB";
  if (name_is(q, dict, "/ColorSpace", "/DeviceGray")) return "/DeviceGray";
  return nullptr;
}

// Re-encodes one qualifying picture; false when it stays as it was.
Result<bool> recompress(qpdf_data q, qpdf_oh stream, const char* space, SqueezeTarget target,
                        const TaskContext& context) {
  unsigned char* raw = nullptr;
  size_t length = 0;
  // With qpdf_dl_none the filter isn't undone, so raw receives the JPEG file itself.
  if (qpdf_oh_get_stream_data(q, stream, qpdf_dl_none, nullptr, &raw, &length) & QPDF_ERRORS) {
    // Fetching the error clears it, so a stream that can't be read doesn't leave a pending error
    // behind for later calls.
    qpdf_get_error(q);
    return false;
  }
  // qpdf allocates this buffer with malloc and leaves freeing it to the caller; the decoder reads
  // it through a span, so it is held until the function returns.
  std::unique_ptr<unsigned char, decltype(&std::free)> owned(raw, &std::free);
  if (length < kSmallestRecompressed) return false;

  auto picture = decode_picture_bytes(std::span<const uint8_t>(raw, length));
  if (!picture) return false;
  const uint32_t w = picture->width();
  const uint32_t h = picture->height();
  if (std::max(w, h) > target.longest_side) {
    // The tighter side wins: 2000 by 1000 with a limit of 1800 gives min(0.9, 1.8), so 1800 by
    // 900.
    const double ratio = std::min(static_cast<double>(target.longest_side) / w,
                                  static_cast<double>(target.longest_side) / h);
    const auto side = [ratio](uint32_t v) {
      // A very thin picture could round to nothing: 5000 by 1 at 1800 gives 0.36 for the height,
      // raised to 1.
      return std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(v * ratio)));
    };
    auto smaller = resample_picture(*picture, side(w), side(h), ResampleFilter::lanczos3, context);
    // Unlike an undecodable picture, a failure from here on is handed up and ends the whole job.
    if (!smaller) return fail(std::move(smaller.error()));
    picture = std::move(smaller);
  }
  // The stored colour space decides the JPEG's channels, whatever the old JPEG held.
  const bool gray = std::string_view(space) == "/DeviceGray";
  auto converted =
      convert_layout(std::move(*picture), gray ? PixelLayout::gray8 : PixelLayout::rgb8);
  if (!converted) return fail(std::move(converted.error()));
  auto jpeg = encode_jpeg(*converted, target.quality);
  if (!jpeg) return fail(std::move(jpeg.error()));
  // Nothing in the PDF has changed yet, so leaving here keeps the old stream and its sizes
  // together.
  if (jpeg->size() >= length) return false;

  Handle filter(q, qpdf_oh_new_name(q, "/DCTDecode"));
  Handle no_parms(q, qpdf_oh_new_null(q));
  qpdf_oh_replace_stream_data(q, stream, jpeg->data(), jpeg->size(), filter, no_parms);
  Handle dict(q, qpdf_oh_get_dict(q, stream));
  Handle width(q, qpdf_oh_new_integer(q, converted->width()));
  Handle height(q, qpdf_oh_new_integer(q, converted->height()));
  Handle bits(q, qpdf_oh_new_integer(q, 8));
  // The dictionary must describe the new samples: the size may have shrunk, and both layouts used
  // hold 8 bits a channel.
  qpdf_oh_replace_key(q, dict, "/Width", width);
  qpdf_oh_replace_key(q, dict, "/Height", height);
  qpdf_oh_replace_key(q, dict, "/BitsPerComponent", bits);
  // Old parameters, such as a ColorTransform, described the JPEG that was replaced.
  qpdf_oh_remove_key(q, dict, "/DecodeParms");
  return true;
}

}  // namespace

SqueezeTarget squeeze_target(Squeeze level) {
  switch (level) {
    case Squeeze::light:
      return {2400, 80};
    case Squeeze::strong:
      return {1300, 45};
    case Squeeze::medium:
      break;
  }
  // Medium arrives here by its break, as would a value outside the enumeration.
  return {1800, 65};
}

Result<std::filesystem::path> compress_pdf_images(const std::filesystem::path& source,
                                                  const std::filesystem::path& output,
                                                  const TaskContext& context) {
  auto pdf = open_pdf(source);
  if (!pdf) return fail(std::move(pdf.error()));
  const SqueezeTarget target = squeeze_target(context.settings().squeeze);
  qpdf_data q = pdf->handle();

  const std::vector<ObjectId> objects = reachable_objects(q);
  const size_t n = objects.size();
  for (size_t i = 0; i < n; ++i) {
    if (context.cancelled()) return fail(CoreError::cancelled());
    // Four objects report 0, 0.225, 0.45 and 0.675; the rest is left for writing.
    context.progress(std::min(0.9 * static_cast<double>(i) / static_cast<double>(n), 1.0));
    Handle object(q, qpdf_get_object_by_id(q, objects[i].number, objects[i].generation));
    const char* space = qualifying_space(q, object);
    if (!space) continue;
    auto done = recompress(q, object, space, target, context);
    if (!done) return fail(std::move(done.error()));
  }

  // No output file exists until this succeeds, so a cancelled run has nothing to clean up.
  auto bytes = pdf_internal::write_qpdf_to_memory(q, {.compress = true});
  if (!bytes) return fail(std::move(bytes.error()));
  auto file = OutputFile::create(output);
  if (!file) return fail(std::move(file.error()));
  // The source's size from the file read, never from another look at its name.
  auto read = InputFile::open(source);
  // Equal sizes count as not smaller, and so does a source that can't be opened; the read below
  // then reports that failure.
  const bool smaller = read && bytes->size() < read->size();
  if (smaller) {
    if (auto written = file->write(*bytes); !written) return fail(std::move(written).error());
  } else {
    // Never larger than the source: then the source itself, byte for byte.
    auto original = read_whole_file(source, UINT64_MAX, context.token());
    if (!original) return fail(std::move(original.error()));
    if (auto written = file->write(*original); !written) return fail(std::move(written).error());
  }
  auto published = file->publish();
  if (published) context.progress(1);
  return published;
}

Result<std::filesystem::path> strip_pdf_metadata(const std::filesystem::path& source,
                                                 const std::filesystem::path& output) {
  auto pdf = open_pdf(source);
  if (!pdf) return fail(std::move(pdf.error()));
  qpdf_data q = pdf->handle();
  {
    Handle trailer(q, qpdf_get_trailer(q));
    // This only cuts the links; the objects disappear because the writer keeps what is still
    // reachable. Metadata streams attached to pages or pictures are not looked for.
    qpdf_oh_remove_key(q, trailer, "/Info");
    Handle root(q, qpdf_oh_get_key(q, trailer, "/Root"));
    if (qpdf_oh_is_dictionary(q, root)) qpdf_oh_remove_key(q, root, "/Metadata");
  }
  return pdf_internal::write_qpdf(q, output, {.compress = false});
}

}  // namespace tovik
