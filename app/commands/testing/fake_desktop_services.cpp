/*
 * Notes each opener request as text and keeps the last file list given to the clipboard. A refusal
 * text, once set, makes every later request fail with it, since nothing here clears it. Each
 * object guards its state with its own mutex.
 */
#include "app/commands/testing/fake_desktop_services.hpp"

namespace tovik::testing {

Result<void> FakeOpener::reveal(const std::filesystem::path& path) {
  return record("reveal " + path.string());
}

Result<void> FakeOpener::open_path(const std::filesystem::path& path) {
  return record("open " + path.string());
}

void FakeOpener::refuse(std::string message) {
  std::lock_guard lock(mutex_);
  refusal_ = std::move(message);
}

std::vector<std::string> FakeOpener::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

Result<void> FakeOpener::record(std::string call) {
  std::lock_guard lock(mutex_);
  // Noted before the refusal check, so a refused call still shows up in calls().
  calls_.push_back(std::move(call));
  if (refusal_) return fail(CoreError::message(*refusal_));
  return {};
}

Result<void> FakeFileClipboard::write_files(const std::vector<std::filesystem::path>& files) {
  std::lock_guard lock(mutex_);
  // Checked before storing, so a refused write leaves the earlier list in place.
  if (refusal_) return fail(CoreError::message(*refusal_));
  files_ = files;
  return {};
}

void FakeFileClipboard::refuse(std::string message) {
  std::lock_guard lock(mutex_);
  refusal_ = std::move(message);
}

std::optional<std::vector<std::filesystem::path>> FakeFileClipboard::files() const {
  std::lock_guard lock(mutex_);
  return files_;
}

}  // namespace tovik::testing
