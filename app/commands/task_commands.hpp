// The work of the five task commands, each blocking until it ends and giving its answer's JSON or
// its message: inspect (what one file is), preview (a picture shrunk to fit a square, as a data
// URL), pdf_pages (core/pdf's pdf_page_count), pdf_page (one page drawn at a width of 32 to 2400)
// and video_frame (one still by ffmpeg, as a PNG data URL). Nothing is kept between calls; safe
// to run many at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/commands/file_info.hpp"
#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/picture/picture.hpp"

namespace tovik {

// What one file is. Never fails: what cannot be learned stays absent or empty.
FileInfo inspect_file(const std::filesystem::path& path, const TaskContext& context);

// The size a w x h picture shrinks to so that it fits max x max (never enlarged, each side at
// least 1).
struct PreviewSize {
  uint32_t width;
  uint32_t height;
};
PreviewSize preview_size(uint32_t width, uint32_t height, uint32_t max);

// The picture reduced to exactly width x height by area averaging: every source pixel counts
// toward the one target pixel it falls in. The layout stays; the size must not be larger.
Result<Picture> shrink_by_area(const Picture& picture, uint32_t width, uint32_t height);

Result<std::string> preview_picture(const std::filesystem::path& path, uint32_t max);
Result<std::string> render_page_picture(const std::filesystem::path& path, uint64_t page,
                                        uint32_t width);
Result<std::string> frame_data_url(const std::filesystem::path& path, double at, uint32_t width,
                                   const TaskContext& context);

// The five commands' work as the dispatcher calls it, once their arguments are read: the
// functions above (and pdf_page_count) in the program; another form where a test or the fuzz
// target must answer without any file being read or any program run (testing::FakeTaskWork).
class TaskWork {
 public:
  virtual ~TaskWork() = default;
  virtual FileInfo inspect(const std::filesystem::path& path, const TaskContext& context) = 0;
  virtual Result<std::string> preview(const std::filesystem::path& path, uint32_t max) = 0;
  virtual Result<size_t> pdf_pages(const std::filesystem::path& path) = 0;
  virtual Result<std::string> pdf_page(const std::filesystem::path& path, uint64_t page,
                                       uint32_t width) = 0;
  virtual Result<std::string> video_frame(const std::filesystem::path& path, double at,
                                          uint32_t width, const TaskContext& context) = 0;
};

// The engines' form: the functions above. Stateless, shared by every caller.
TaskWork& engine_task_work();

}  // namespace tovik
