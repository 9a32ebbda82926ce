/*
 * Lookups return the override while one is set, otherwise one process-wide layer that reports no
 * service and fails each request for a recogniser.
 */
#include "core/picture/internal/recognition_platform.hpp"

#include <atomic>

namespace tovik {

namespace {

class UnavailablePlatform final : public RecognitionPlatform {
 public:
  bool available() override { return false; }

  Result<std::unique_ptr<TextRecogniser>> create_recogniser() override {
    return fail(error_from_message("This system has no text recognition service."));
  }
};

std::atomic<RecognitionPlatform*> g_recognition_override{nullptr};

}  // namespace

std::unique_ptr<RecognitionPlatform> make_unavailable_recognition_platform() {
  return std::make_unique<UnavailablePlatform>();
}

RecognitionPlatform& recognition_platform() {
  // Acquire pairs with the releasing exchange in ScopedRecognitionPlatform, so the platform's
  // construction is visible here.
  if (RecognitionPlatform* chosen = g_recognition_override.load(std::memory_order_acquire))
    return *chosen;
  // Made on first use and never destroyed, so that no worker outlives it.
  static RecognitionPlatform* const process = new UnavailablePlatform();
  return *process;
}

// The displaced override is kept for the destructor to restore, so nested scopes must end in
// reverse order, and `platform` must outlive its scope.
ScopedRecognitionPlatform::ScopedRecognitionPlatform(RecognitionPlatform& platform)
    : previous_(g_recognition_override.exchange(&platform, std::memory_order_acq_rel)) {}

ScopedRecognitionPlatform::~ScopedRecognitionPlatform() {
  g_recognition_override.store(previous_, std::memory_order_release);
}

}  // namespace tovik
