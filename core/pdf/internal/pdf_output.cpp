#include "core/pdf/internal/pdf_output.hpp"

#include <utility>

#include "core/base/output_file.hpp"

namespace tovik::pdf_internal {

namespace {

// qpdf's text for its failure; without the file's name when `to_file` (that would be the
// temporary name, which messages never show).
CoreError write_failure(qpdf_data qpdf, bool to_file = false) {
  qpdf_error error = qpdf_get_error(qpdf);
  if (!error) return error_from_message("The PDF couldn't be written.");
  return error_from_message(to_file ? qpdf_get_error_message_detail(qpdf, error)
                                    : qpdf_get_error_full_text(qpdf, error));
}

// The options, set after qpdf_init_write* (which resets them) and before qpdf_write.
void apply(qpdf_data qpdf, WriteOptions options) {
  qpdf_set_preserve_encryption(qpdf, QPDF_FALSE);
  qpdf_set_decode_level(qpdf, qpdf_dl_none);
  qpdf_set_compress_streams(qpdf, options.compress ? QPDF_TRUE : QPDF_FALSE);
  qpdf_set_preserve_unreferenced_objects(qpdf, options.keep_unreferenced ? QPDF_TRUE : QPDF_FALSE);
  if (options.version) qpdf_force_pdf_version(qpdf, options.version);
}

}  // namespace

Result<std::string_view> write_qpdf_to_memory(qpdf_data qpdf, WriteOptions options) {
  if (qpdf_init_write_memory(qpdf) & QPDF_ERRORS) return fail(write_failure(qpdf));
  apply(qpdf, options);
  if (qpdf_write(qpdf) & QPDF_ERRORS) return fail(write_failure(qpdf));
  return std::string_view(reinterpret_cast<const char*>(qpdf_get_buffer(qpdf)),
                          qpdf_get_buffer_length(qpdf));
}

Result<void> write_qpdf(qpdf_data qpdf, const std::filesystem::path& path, WriteOptions options) {
  // Straight into the new file's temporary name, which is this call's own (made with O_EXCL),
  // rather than through a buffer in memory as large as the whole document.
  auto file = OutputFile::create(path);
  if (!file) return fail(std::move(file.error()));
  if (qpdf_init_write(qpdf, file->temporary_path().c_str()) & QPDF_ERRORS) {
    return fail(write_failure(qpdf, true));
  }
  apply(qpdf, options);
  if (qpdf_write(qpdf) & QPDF_ERRORS) return fail(write_failure(qpdf, true));
  return file->publish();
}

}  // namespace tovik::pdf_internal
