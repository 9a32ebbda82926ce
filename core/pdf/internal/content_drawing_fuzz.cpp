// Any bytes as a page's content, read whole and in two pieces cut where the first byte says: the
// scan ends, reports the same in both readings, and the picture headers of the inline images it
// finds are read without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/pdf/internal/content_drawing.hpp"
#include "core/pdf/internal/image_header.hpp"

namespace {

using namespace tovik::pdf_internal;

class Log final : public ContentUses {
 public:
  std::string text;
  void named(Drawn kind, std::string_view name) override {
    text += static_cast<char>('0' + static_cast<int>(kind));
    text += name;
    text += '\n';
  }
  void inline_image(const InlineImage& image) override {
    text += "BI " + std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
    jpeg_ = std::make_unique<HeaderReader>(PictureCodec::jpeg);
    jpx_ = std::make_unique<HeaderReader>(PictureCodec::jpx);
  }
  void inline_data(std::string_view bytes) override {
    text += bytes;
    jpeg_->take(bytes);
    jpx_->take(bytes);
  }
  void inline_end() override {
    for (const auto* reader : {jpeg_.get(), jpx_.get()}) {
      if (reader->size()) text += "size " + std::to_string(reader->size()->width) + "\n";
    }
    text += "EI\n";
  }

 private:
  std::unique_ptr<HeaderReader> jpeg_;
  std::unique_ptr<HeaderReader> jpx_;
};

struct Reading {
  std::string log;
  bool uncertain = false;
};

Reading read(std::string_view content, size_t cut) {
  Log log;
  ContentScanner scanner(log);
  scanner.take(content.substr(0, cut));
  scanner.take(content.substr(cut));
  scanner.finish();
  return {log.text, scanner.uncertain()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view content(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = content.empty() ? 0 : data[0] % (content.size() + 1);
  const Reading whole = read(content, content.size());
  const Reading split = read(content, cut);
  if (whole.log != split.log || whole.uncertain != split.uncertain) std::abort();
  return 0;
}
