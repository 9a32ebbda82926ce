#include "core/pdf/internal/pdf_output.hpp"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/base/output_file.hpp"
#include "core/base/paths.hpp"
#include "core/base/publishing.hpp"

namespace tovik::pdf_internal {

namespace {

// What one read of the pipe from qpdf's writer takes.
constexpr size_t kPipeBlock = 64 * 1024;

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

Result<std::filesystem::path> write_qpdf(qpdf_data qpdf, const std::filesystem::path& path,
                                         WriteOptions options) {
  auto file = OutputFile::create(path);
  if (!file) return fail(std::move(file.error()));
  if (options.held_in_memory) {
    auto bytes = write_qpdf_to_memory(qpdf, options);
    if (!bytes) return fail(std::move(bytes.error()));
    auto written = file->write(*bytes);
    // The buffer is the document's until its next write: a fresh empty one lets it go now.
    (void)qpdf_init_write_memory(qpdf);
    if (!written) return fail(std::move(written).error());
    return file->publish();
  }
  // qpdf's writer opens a file by name and closes it without a look at the result, so the last
  // bytes its close flushes can be lost on a full disk with qpdf none the wiser. It writes into a
  // pipe instead, opened through the pipe's descriptor, and what comes out is written into the
  // file here, every write checked; the document is never held in memory whole.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return fail(CoreError::last_io(FileStep::write, display_name(path)));
  }
  std::optional<CoreError> drain_error;
  std::jthread drain([&, from = ends[0]] {
    std::vector<uint8_t> buffer(kPipeBlock);
    for (;;) {
      const ssize_t n = ::read(from, buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        if (!drain_error) drain_error = CoreError::last_io(FileStep::write, display_name(path));
        break;
      }
      // After a failure the rest is read and dropped, so that qpdf is never left waiting.
      if (drain_error) continue;
      Result<void> written = file->write(std::span(buffer.data(), static_cast<size_t>(n)));
      if (!written) drain_error = std::move(written).error();
    }
  });
  const std::string into = descriptor_path(ends[1]).native();
  const bool opened = !(qpdf_init_write(qpdf, into.c_str()) & QPDF_ERRORS);
  ::close(ends[1]);  // qpdf holds the pipe open itself from here
  std::optional<CoreError> write_error;
  if (!opened) {
    write_error = write_failure(qpdf, true);
  } else {
    apply(qpdf, options);
    if (qpdf_write(qpdf) & QPDF_ERRORS) write_error = write_failure(qpdf, true);
  }
  // The writer's file is closed only with the writer, which may still hold it after a failure:
  // a fresh writer (in memory, writing nothing) lets it go, and the drain sees the pipe's end.
  (void)qpdf_init_write_memory(qpdf);
  drain.join();
  ::close(ends[0]);
  if (drain_error) return fail(std::move(*drain_error));
  if (write_error) return fail(std::move(*write_error));
  return file->publish();
}

}  // namespace tovik::pdf_internal
