/*
 * Builds errors from failed file-system calls and turns a CoreError into the line the user reads.
 * An Io error keeps its system code apart from its sentence's opening, so a caller higher up can
 * still name the file through about. The two are joined only in error_text.
 */
#include "core/base/core_error.hpp"

#include <cerrno>

#include <fmt/format.h>

namespace tovik {

namespace {
constexpr std::string_view kNeedsFfmpeg =
    "This needs FFmpeg. Install it (for example `brew install ffmpeg`) or set its path in "
    "Settings.";
constexpr std::string_view kPdfUnavailable = "PDF rendering isn't available: ";

std::string opening(FileStep step, std::string_view name) {
  switch (step) {
    case FileStep::read:
      return fmt::format("Couldn't read {}", name);
    case FileStep::create:
      return fmt::format("Couldn't create {}", name);
    case FileStep::write:
      return fmt::format("Couldn't write {}", name);
    case FileStep::create_folder:
      return fmt::format("Couldn't create the folder {}", name);
  }
  // Reached only by a value outside the enumerators, since each listed case returns.
  return fmt::format("Couldn't use {}", name);
}

std::string io_text(const CoreError& error) {
  std::string system = error.io_code().message();
  // With no file named, the system's text stands alone and gets no full stop.
  if (error.text().empty()) return system;
  std::string text = fmt::format("{}: {}", error.text(), system);
  if (!text.ends_with('.')) text += '.';
  return text;
}

}  // namespace

CoreError CoreError::io(std::error_code code, FileStep step, std::string_view name) {
  CoreError e(Kind::Io, opening(step, name));
  e.code_ = code;
  return e;
}

CoreError CoreError::last_io() {
  return io(std::error_code(errno, std::system_category()));
}

CoreError CoreError::last_io(FileStep step, std::string_view name) {
  // The argument captures errno before io formats the opening, which could change it.
  return io(std::error_code(errno, std::system_category()), step, name);
}

CoreError CoreError::about(FileStep step, std::string_view name) && {
  // Only an empty opening is filled: "Couldn't read a.txt" survives a later about(FileStep::write,
  // "b.txt").
  if (kind_ == Kind::Io && text_.empty()) text_ = opening(step, name);
  return std::move(*this);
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
      return io_text(error);
  }
  return error.text();
}

}  // namespace tovik
