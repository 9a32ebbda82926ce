#include "app/commands/memory_desktop.hpp"

namespace tovik::testing {

Result<void> MemoryOpener::reveal(const std::filesystem::path& path) {
  return record("reveal " + path.string());
}

Result<void> MemoryOpener::open_path(const std::filesystem::path& path) {
  return record("open " + path.string());
}

void MemoryOpener::refuse(std::string message) {
  std::lock_guard lock(mutex_);
  refusal_ = std::move(message);
}

std::vector<std::string> MemoryOpener::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Takes the lock itself, so its callers must not hold it. The call is stored before the refusal is
// looked at, so refused calls appear in calls() too.
Result<void> MemoryOpener::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
  if (refusal_) return fail(CoreError::message(*refusal_));
  return {};
}

Result<void> MemoryFileClipboard::write_files(const std::vector<std::filesystem::path>& files) {
  std::lock_guard lock(mutex_);
  // Checked before storing, so a refused write leaves the earlier files in place.
  if (refusal_) return fail(CoreError::message(*refusal_));
  files_ = files;
  return {};
}

void MemoryFileClipboard::refuse(std::string message) {
  std::lock_guard lock(mutex_);
  refusal_ = std::move(message);
}

std::optional<std::vector<std::filesystem::path>> MemoryFileClipboard::files() const {
  std::lock_guard lock(mutex_);
  return files_;
}

}  // namespace tovik::testing
