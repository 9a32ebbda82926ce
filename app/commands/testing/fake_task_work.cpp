/*
 * Answers task requests with canned results, whatever the path or numbers passed in. Each method
 * first appends its call to a list under the mutex, so calls that end in an error are listed too.
 * The context arguments are ignored.
 */
#include "app/commands/testing/fake_task_work.hpp"

#include <fmt/format.h>

#include "core/base/decimal_text.hpp"
#include "core/base/paths.hpp"

namespace tovik::testing {

FileInfo FakeTaskWork::inspect(const std::filesystem::path& path, const TaskContext&) {
  record("inspect " + path_text(path));
  // Only the path is set; the other fields keep their defaults.
  return FileInfo{.path = path};
}

Result<std::string> FakeTaskWork::preview(const std::filesystem::path& path, uint32_t max) {
  record(fmt::format("preview {} {}", path_text(path), max));
  // Just the data URL's prefix, with no image bytes after it.
  return std::string("data:image/png;base64,");
}

Result<size_t> FakeTaskWork::pdf_pages(const std::filesystem::path& path) {
  record("pdf_pages " + path_text(path));
  return size_t{3};
}

Result<std::string> FakeTaskWork::pdf_page(const std::filesystem::path& path, uint64_t page,
                                           uint32_t width) {
  record(fmt::format("pdf_page {} {} {}", path_text(path), page, width));
  // Fails for every page, even those within the count of 3 that pdf_pages gives.
  return fail(CoreError::message("No page here."));
}

Result<std::string> FakeTaskWork::video_frame(const std::filesystem::path& path, double at,
                                              uint32_t width, const TaskContext&) {
  record(fmt::format("video_frame {} {} {}", path_text(path), decimal_text(at), width));
  return fail(CoreError::needs_ffmpeg());
}

std::vector<std::string> FakeTaskWork::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeTaskWork::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

}  // namespace tovik::testing
