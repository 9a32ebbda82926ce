// FakeTaskWork: the task commands' work for tests and the fuzz target. It touches no file and
// runs no program: it records each call with its arguments ("preview a.png 7", "pdf_page a.pdf
// 2 260", "video_frame a.mp4 1.5 960") and answers a fixed value of the right kind. Safe for
// concurrent use.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/commands/task_commands.hpp"

namespace tovik::testing {

class FakeTaskWork final : public TaskWork {
 public:
  FileInfo inspect(const std::filesystem::path& path, const TaskContext& context) override;
  Result<std::string> preview(const std::filesystem::path& path, uint32_t max) override;
  Result<size_t> pdf_pages(const std::filesystem::path& path) override;
  Result<std::string> pdf_page(const std::filesystem::path& path, uint64_t page,
                               uint32_t width) override;
  Result<std::string> video_frame(const std::filesystem::path& path, double at, uint32_t width,
                                  const TaskContext& context) override;

  std::vector<std::string> calls() const;

 private:
  void record(std::string call);

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace tovik::testing
