// CoreError: the one error value of every engine operation.
//
// It is a finished sentence for the user, or one of four kinds of failure that other parts of the
// system treat specially: the job was cancelled, ffmpeg is missing, the PDF renderer cannot be
// used, or a file-system call failed. A file-system failure on a file the program knows names
// that file: it is shown as one sentence, "Couldn't read notes.txt: No such file or directory.",
// with the system's own text inside. A CoreError owns its payload and may be moved between
// threads; it is never shared. All functions here are pure and safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace tovik {

// What was being done to a file when a file-system call failed; it opens the error's sentence.
enum class FileStep {
  read,           // "Couldn't read {name}"
  create,         // "Couldn't create {name}"
  write,          // "Couldn't write {name}"
  create_folder,  // "Couldn't create the folder {name}"
};

class CoreError {
 public:
  enum class Kind { Message, Cancelled, NeedsFfmpeg, PdfUnavailable, Io };

  static CoreError message(std::string text) { return CoreError(Kind::Message, std::move(text)); }
  static CoreError cancelled() { return CoreError(Kind::Cancelled, {}); }
  static CoreError needs_ffmpeg() { return CoreError(Kind::NeedsFfmpeg, {}); }
  static CoreError pdf_unavailable(std::string reason) {
    return CoreError(Kind::PdfUnavailable, std::move(reason));
  }
  static CoreError io(std::error_code code) {
    CoreError e(Kind::Io, {});
    e.code_ = code;
    return e;
  }
  // An Io error that happened to the file shown as `name` (its display name) during `step`.
  static CoreError io(std::error_code code, FileStep step, std::string_view name);
  // The failure of the last system call, from errno.
  static CoreError last_io();
  static CoreError last_io(FileStep step, std::string_view name);

  // This error naming the file it happened to, when it is an Io error that names none yet; any
  // other error, and one that already names its file, comes back unchanged. So a caller that
  // knows the file can pass every error of a lower layer through this, and the name given
  // nearest the failure wins.
  CoreError about(FileStep step, std::string_view name) &&;

  Kind kind() const { return kind_; }
  bool is_cancelled() const { return kind_ == Kind::Cancelled; }
  bool is_needs_ffmpeg() const { return kind_ == Kind::NeedsFfmpeg; }

  // The sentence of a Message, the reason of a PdfUnavailable, or the opening of an Io error's
  // sentence ("Couldn't read notes.txt"; empty when it names no file); empty for the others.
  const std::string& text() const { return text_; }
  // The system failure of an Io error; a default (no error) code for the other kinds.
  const std::error_code& io_code() const { return code_; }

  friend bool operator==(const CoreError&, const CoreError&) = default;

 private:
  CoreError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  std::error_code code_;
};

// A Message error holding a copy of `text`, unchanged (no trimming, no full stop added).
CoreError error_from_message(std::string_view text);

// The one line the user sees for an error.
std::string error_text(const CoreError& error);

}  // namespace tovik
