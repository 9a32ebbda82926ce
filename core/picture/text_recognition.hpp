// Text recognition: the text shown in a picture, for the conversion of a picture to plain text.
//
// The recognition platform layer (recognition_platform.hpp) is preferred when it has a language
// for the user; otherwise the external program Tesseract reads the picture. Both are handed a
// PNG copy of the picture written into a private temporary folder, which is removed when the
// call ends whatever its outcome. Once the layer has said it is available, its failures are
// final: Tesseract is not tried after it.
//
// Blocking calls, safe to make from many threads at once; each call has its own folder.
#pragma once

#include <filesystem>
#include <string>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"

namespace tovik {

// The picture's side the layer's road shrinks larger pictures to when its recogniser cannot tell
// its own limit.
inline constexpr uint32_t kDefaultRecognitionSide = 10000;

// The text in the picture at `picture`; empty when it shows none (the caller decides what that
// means).
//
// The layer's road: a picture with a side above the recogniser's limit is first shrunk with
// Lanczos3 to fit inside a square of that side, keeping its proportions; the text is the
// recognised lines joined with line feeds, untrimmed.
//
// The Tesseract road: the picture as it is, read by `tesseract <png> stdout` (found on the search
// path; never through a shell); the text is its standard output as UTF-8 (invalid bytes become
// U+FFFD), without white space at either end. The context's token ends a running Tesseract at
// once with Cancelled, and on either road the opening of the picture as open_picture sees it.
//
// Failures: "Reading text from pictures needs a Windows OCR language (Settings → Time & language →
// Language) or Tesseract." when neither road is there; the errors of open_picture; Io when the
// temporary folder cannot be made or Tesseract cannot be started; "Tesseract couldn't read the
// picture." when it does not end with exit code 0; the layer's own failures.
Result<std::string> read_text_from_picture(const std::filesystem::path& picture,
                                           const TaskContext& context);

// Whether read_text_from_picture has a road: the layer is available or Tesseract is installed.
// Cheap enough to ask for every report of what the program can do: the layer answers from its
// first decision, and finding Tesseract only looks at a few folders.
bool text_recognition_available();

}  // namespace tovik
