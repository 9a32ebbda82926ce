// The conversion of one file to a target format: the work of one item of a conversion job.
//
// It checks that the pair is a conversion the format table knows, names and reserves the output
// (the source's stem and the target's extension, never replacing anything), runs the engine its
// route names (pictures, media, documents, captions, or a PDF's pages as pictures) and
// makes sure that a conversion that succeeded left its file and that one that failed left none.
// A PDF of two or more pages made into pictures gives a folder of page pictures instead.
//
// A blocking call; picture, document, caption and PDF work runs on the blocking pool and media
// work in ffmpeg, so any number of conversions may run at once. Progress is reported only by the
// engines, through the context.
#pragma once

#include <filesystem>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/formats/format_table.hpp"

namespace tovik {

// The written paths in order, as published (a reserved name another copy of the program published
// under first gives way to the next free one): the one output file, or the page pictures of a PDF
// in page order.
// Fails with "{} isn't a format Tovik knows." (display name) for a source without a format and
// "{} can't become {}." (the two labels) for a pair that is no conversion, before anything else;
// with Cancelled when the token has fired before the work started; with "The conversion produced
// no file." when the engine succeeded without writing the output; otherwise with the engine's
// error, unchanged.
Result<std::vector<std::filesystem::path>> convert_file(const std::filesystem::path& source,
                                                        Format target, const TaskContext& context);

}  // namespace tovik
