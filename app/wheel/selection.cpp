#include "app/wheel/selection.hpp"

#include "app/wheel/internal/detached_thread.hpp"
#include "app/windows/placement.hpp"
#include "core/base/utf8.hpp"
#include "core/text/white_space.hpp"

namespace tovik {

std::vector<std::filesystem::path> selection_lines(std::string_view output) {
  std::string text = lossy_utf8(output);
  std::vector<std::filesystem::path> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    line = trim_white_space(line);
    if (!line.empty()) lines.emplace_back(line);
  }
  return lines;
}

void selection_wheel_worker(const WheelServices& services, SelectionSource& source,
                            LogicalPoint point) {
  std::vector<std::filesystem::path> files;
  if (auto output = source.selection_output()) files = existing_files(selection_lines(*output));
  show_selection(services, std::move(files), point);
}

void show_selection(const WheelServices& services, std::vector<std::filesystem::path> files,
                    LogicalPoint point) {
  if (!files.empty()) {
    show_wheel(services, std::move(files), std::string(kConvertMode), point, true);
    return;
  }
  (void)services.host.post_to_main([services] { show_main_window(services.windows); });
}

void open_given_selection(const WheelServices& services, std::vector<std::filesystem::path> files) {
  show_selection(services, std::move(files), cursor_point(services.desktop));
}

void open_selection_wheel(const WheelServices& services, SelectionSource& source) {
  LogicalPoint point = cursor_point(services.desktop);
  wheel_internal::spawn_detached(
      [services, &source, point] { selection_wheel_worker(services, source, point); });
}

}  // namespace tovik
