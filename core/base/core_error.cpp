#include "core/base/core_error.hpp"

#include <cerrno>

namespace tovik {

namespace {
constexpr std::string_view kNeedsFfmpeg =
    "This needs FFmpeg. Install it (for example `brew install ffmpeg`) or set its path in "
    "Settings.";
constexpr std::string_view kPdfUnavailable = "PDF rendering isn't available: ";
}  // namespace

CoreError CoreError::last_io() {
  return io(std::error_code(errno, std::system_category()));
}

CoreError error_from_message(std::string_view text) {
  return CoreError::message(std::string(text));
}

std::string error_text(const CoreError& error) {
  switch (error.kind()) {
    case CoreError::Kind::Message:
      return error.text();
    case CoreError::Kind::Cancelled:
      return "Cancelled";
    case CoreError::Kind::NeedsFfmpeg:
      return std::string(kNeedsFfmpeg);
    case CoreError::Kind::PdfUnavailable:
      return std::string(kPdfUnavailable) + error.text();
    case CoreError::Kind::Io:
      return error.io_code().message();
  }
  return error.text();
}

}  // namespace tovik
