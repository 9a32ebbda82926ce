// The recognition platform layer: the system's own text recognition service, which reads the
// lines of text in a picture with the languages of the user's profile.
//
// RecognitionPlatform is the interface such a service is reached through; text recognition
// (text_recognition.hpp) prefers it and falls back on Tesseract when the layer has no
// recognition language. This system offers no such service, so this build's layer always
// answers that it is not available; a build for a system that has one provides its own
// implementation without touching the engine, and tests put a stand-in in its place.
//
// Implementations are safe for concurrent use from many threads; each recognition uses a
// recogniser of its own. The process's layer is fixed for the life of the process; tests may swap
// it with ScopedRecognitionPlatform while no other thread uses it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"

namespace tovik {

// One recogniser, created for one recognition and used by one thread.
class TextRecogniser {
 public:
  virtual ~TextRecogniser() = default;

  // The longest side of a picture the recogniser accepts, in pixels; nothing when the service
  // cannot tell.
  virtual std::optional<uint32_t> max_picture_side() = 0;

  // The recognised lines of the PNG file at `png`, in reading order, each without a line feed;
  // none for a picture without text. Failures are Messages with the service's own text.
  virtual Result<std::vector<std::string>> recognise_lines(const std::filesystem::path& png) = 0;
};

class RecognitionPlatform {
 public:
  virtual ~RecognitionPlatform() = default;

  // Whether the service can recognise text in one of the user's profile languages. Decided on the
  // first call, then fixed for the life of the layer (for the process's layer: of the process),
  // so installing a language later needs a restart. Never reports an error.
  virtual bool available() = 0;

  // A recogniser for the user's profile languages. Failures are Messages with the service's own
  // text.
  virtual Result<std::unique_ptr<TextRecogniser>> create_recogniser() = 0;
};

// The layer of a system without a recognition service: never available.
std::unique_ptr<RecognitionPlatform> make_unavailable_recognition_platform();

// The process's layer (this system's unless a test has put another in its place).
RecognitionPlatform& recognition_platform();

// Puts `platform` in the place of the process's layer until the object goes.
class ScopedRecognitionPlatform {
 public:
  explicit ScopedRecognitionPlatform(RecognitionPlatform& platform);
  ~ScopedRecognitionPlatform();
  ScopedRecognitionPlatform(const ScopedRecognitionPlatform&) = delete;
  ScopedRecognitionPlatform& operator=(const ScopedRecognitionPlatform&) = delete;

 private:
  RecognitionPlatform* previous_;
};

}  // namespace tovik
