#include "core/pdf/internal/pdf_output.hpp"

#include <utility>

#include "core/base/output_file.hpp"

namespace tovik::pdf_internal {

Result<std::string_view> write_qpdf_to_memory(qpdf_data qpdf, WriteOptions options) {
  auto failed = [qpdf]() -> CoreError {
    qpdf_error error = qpdf_get_error(qpdf);
    return error_from_message(error ? qpdf_get_error_full_text(qpdf, error)
                                    : "The PDF couldn't be written.");
  };
  if (qpdf_init_write_memory(qpdf) & QPDF_ERRORS) return fail(failed());
  qpdf_set_preserve_encryption(qpdf, QPDF_FALSE);
  qpdf_set_decode_level(qpdf, qpdf_dl_none);
  qpdf_set_compress_streams(qpdf, options.compress ? QPDF_TRUE : QPDF_FALSE);
  qpdf_set_preserve_unreferenced_objects(qpdf, options.keep_unreferenced ? QPDF_TRUE : QPDF_FALSE);
  if (options.version) qpdf_force_pdf_version(qpdf, options.version);
  if (qpdf_write(qpdf) & QPDF_ERRORS) return fail(failed());
  return std::string_view(reinterpret_cast<const char*>(qpdf_get_buffer(qpdf)),
                          qpdf_get_buffer_length(qpdf));
}

Result<void> write_qpdf(qpdf_data qpdf, const std::filesystem::path& path, WriteOptions options) {
  auto bytes = write_qpdf_to_memory(qpdf, options);
  if (!bytes) return fail(std::move(bytes.error()));
  return write_new_file(path, *bytes);
}

}  // namespace tovik::pdf_internal
