// Picture conversion and previews: a whole picture file turned into a file of another format, and
// a decoded picture turned into a data URL the web interface shows as it is.
//
// A picture's PDF target is not made here: the PDF module, which builds on this one, writes it
// (picture_to_pdf in core/pdf/images_to_pdf.hpp), so the conversion of one file sends pdf there.
//
// Blocking calls without shared state, safe to make from many threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/formats/format_table.hpp"
#include "core/picture/picture.hpp"

namespace tovik {

// Writes the picture at `source` as a new file of `target` at `output` (which must not exist):
//   txt    the text read_text_from_picture finds, exactly as recognised, and one line feed; "No
//          text was found in {}." naming the source when it is blank, and then no file is
//          written;
//   other  open_picture, then save_picture in the target format at the context's settings
//          (so a target that is no picture format, pdf included, fails with "Can't save a
//          picture as {}.").
// Before anything is decoded, the source's header is read: "{} is too large for WebP, which holds
// at most 16,383 pixels a side." and "{} is too large to convert: it would need more than 512 MiB
// of memory." (the decoded picture, its layout copy and the encoder's planes together) refuse it
// there. The errors of the operations called pass unchanged; writing the text fails with Io.
// Cancelled when the context's token has fired before the work starts or while an SVG is drawn
// or a JPEG decoded.
// Gives the name the result was published under: `output`, or the next free name of its
// reservation when another copy of the program published there first.
Result<std::filesystem::path> convert_picture(const std::filesystem::path& source, Format target,
                                              const std::filesystem::path& output,
                                              const TaskContext& context);

// "data:{media type};base64,{bytes}" for the picture, in standard Base64 with padding: a JPEG at
// quality 86 ("image/jpeg") when its layout has no alpha, else a PNG at fast compression in its
// own layout ("image/png"; float channels become 16-bit). Whether there is alpha is the layout's
// say, never the pixels'. Fails with the encoder's error (a picture the format cannot hold), or
// "There isn't enough memory to show the picture."
Result<std::string> picture_data_url(const Picture& picture);

// "data:{media_type};base64,{bytes}", the bytes in standard Base64 with padding: how the web
// interface is handed any picture file. Fails only when OpenSSL's libcrypto can't be loaded.
Result<std::string> data_url(std::string_view media_type, std::span<const uint8_t> bytes);

}  // namespace tovik
