#include "core/picture/text_recognition.hpp"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/output_file.hpp"
#include "core/base/private_folder.hpp"
#include "core/base/utf8.hpp"
#include "core/external/program_finder.hpp"
#include "core/external/program_runner.hpp"
#include "core/picture/internal/encoders.hpp"
#include "core/picture/internal/recognition_platform.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/pixel_ops.hpp"
#include "core/text/white_space.hpp"

namespace tovik {

namespace {

constexpr std::string_view kNoRecogniser =
    "Reading text from pictures needs a Windows OCR language (Settings → Time & language → "
    "Language) or Tesseract.";

// The picture as a PNG in the folder: fast compression, since it lives only for the call.
Result<std::filesystem::path> write_copy(const Picture& picture, const PrivateFolder& folder,
                                         std::string_view name) {
  Result<std::vector<uint8_t>> png = picture_internal::fast_png_bytes(picture);
  if (!png) return fail(std::move(png.error()));
  return write_new_file(folder.path() / name, *png);
}

Result<std::string> read_with_platform(const std::filesystem::path& source,
                                       RecognitionPlatform& platform, const TaskContext& context) {
  Result<std::unique_ptr<TextRecogniser>> recogniser = platform.create_recogniser();
  if (!recogniser) return fail(std::move(recogniser.error()));
  Result<Picture> picture = open_picture(source, context.token());
  if (!picture) return fail(std::move(picture.error()));

  uint32_t side = (*recogniser)->max_picture_side().value_or(kDefaultRecognitionSide);
  if (side == 0) side = kDefaultRecognitionSide;
  if (picture->width() > side || picture->height() > side) {
    const PictureSize fit = fit_inside(picture->width(), picture->height(), side, side);
    picture = resample_picture(*picture, fit.width, fit.height, ResampleFilter::lanczos3, context);
    if (!picture) return fail(std::move(picture.error()));
  }

  Result<PrivateFolder> folder = PrivateFolder::create();
  if (!folder) return fail(std::move(folder.error()));
  Result<std::filesystem::path> png = write_copy(*picture, *folder, "ocr.png");
  if (!png) return fail(std::move(png.error()));
  *picture = Picture();

  Result<std::vector<std::string>> lines = (*recogniser)->recognise_lines(*png);
  if (!lines) return fail(std::move(lines.error()));
  std::string text;
  for (size_t i = 0; i < lines->size(); ++i) {
    if (i > 0) text += '\n';
    text += (*lines)[i];
  }
  return text;
}

Result<std::string> read_with_tesseract(const std::filesystem::path& source,
                                        const TaskContext& context) {
  const std::optional<std::filesystem::path> program = find_program("tesseract", std::nullopt);
  if (!program) return fail(error_from_message(kNoRecogniser));
  Result<PrivateFolder> folder = PrivateFolder::create();
  if (!folder) return fail(std::move(folder.error()));
  // Tesseract takes a file it cannot read as a picture for a list of pictures to read, so the
  // user's file never reaches it: only our own encoding of what our decoders accepted, in a folder
  // no one else can enter.
  Result<std::filesystem::path> png;
  {
    Result<Picture> picture = open_picture(source, context.token());
    if (!picture) return fail(std::move(picture.error()));
    png = write_copy(*picture, *folder, "page.png");
    if (!png) return fail(std::move(png.error()));
  }

  // Tesseract's own convention: read this picture, print its text on standard output. The path
  // is absolute, so it can never read as an option.
  const std::string args[] = {png->native(), "stdout"};
  Result<CapturedOutput> run = capture_program(*program, args, context.token());
  if (!run) return fail(std::move(run.error()));
  if (run->exit != ChildExit{ChildExit::Kind::exited, 0}) {
    return fail(error_from_message("Tesseract couldn't read the picture."));
  }
  return std::string(trim_white_space(lossy_utf8(run->stdout_bytes)));
}

}  // namespace

Result<std::string> read_text_from_picture(const std::filesystem::path& picture,
                                           const TaskContext& context) {
  RecognitionPlatform& platform = recognition_platform();
  if (platform.available()) return read_with_platform(picture, platform, context);
  return read_with_tesseract(picture, context);
}

bool text_recognition_available() {
  return recognition_platform().available() || find_program("tesseract", std::nullopt).has_value();
}

}  // namespace tovik
