/*
 * Opens a clickable wheel in convert mode for the files selected, or the main window when there
 * are none. Given files go straight to `show_selection`; otherwise a worker thread asks the source
 * first and ends in the same call.
 */
#include "app/wheel/selection.hpp"

#include "app/wheel/internal/wheel_thread.hpp"
#include "app/windows/placement.hpp"

namespace tovik {

void selection_wheel_worker(const WheelServices& services, SelectionSource& source,
                            LogicalPoint point) {
  std::vector<std::filesystem::path> files;
  // A failed query leaves the list empty, so it leads to the main window just as an empty
  // selection does.
  if (auto selected = source.selected_files()) files = existing_files(*selected);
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
  // Read before the thread starts, so the wheel opens where the pointer was at the request,
  // however long the source takes.
  LogicalPoint point = cursor_point(services.desktop);
  wheel_internal::spawn_wheel_thread(services.threads, [services, &source, point] {
    selection_wheel_worker(services, source, point);
  });
}

}  // namespace tovik
