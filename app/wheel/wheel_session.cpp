#include "app/wheel/wheel_session.hpp"

#include <functional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "app/events/events.hpp"
#include "app/windows/placement.hpp"
#include "app/windows/window_shapes.hpp"
#include "core/base/paths.hpp"
#include "core/base/utf8.hpp"

namespace tovik {
namespace {

// What a refresh or an opening hands to the main thread, copied out under the wheel lock.
struct Presentation {
  std::string payload;
  LogicalPoint anchor;
  int side = 0;
  size_t slices = 0;
};

Presentation presentation(const WheelSession& session) {
  WheelState state = wheel_payload(session);
  return {serialize_wheel_state(state),
          {session.anchor_x, session.anchor_y},
          state.side,
          state.content.slice_count()};
}

// The window takes the size and the disc of what the page will draw, so that the parts of the
// square outside the disc neither show nor catch the pointer meant for the windows below. A
// shown wheel that changes its side shows nothing of the wheel before it meanwhile.
void fit_wheel_window(const WheelServices& services, ShellWindow& wheel,
                      const Presentation& shown) {
  wheel.conceal_until_drawn_at(shown.side, shown.side);
  place_wheel(services.desktop, wheel, shown.anchor, shown.side);
  wheel.set_drawn_region(wheel_region(shown.side, shown.slices));
}

// A host hands an event to the page in a main-thread task of its own, so a change of the window
// that must come after what the page was told is posted after the event: it runs once the page
// has it. The page draws a new state before the window is shown, and has drawn nothing before
// it is hidden.
void after_page_is_told(const WheelServices& services, std::function<void(ShellWindow&)> change) {
  (void)services.host.post_to_main([services, change = std::move(change)] {
    if (ShellWindow* wheel = services.windows.window(kWheelWindow)) change(*wheel);
  });
}

void refresh_wheel_window(const WheelServices& services, const Presentation& shown) {
  ShellWindow* wheel = services.windows.window(kWheelWindow);
  if (wheel == nullptr) return;
  fit_wheel_window(services, *wheel, shown);
  (void)emit_wheel(services.host, shown.payload);
}

void present_wheel_window(const WheelServices& services, const Presentation& shown,
                          bool clickable) {
  ShellWindow* wheel = services.windows.window(kWheelWindow);
  if (wheel == nullptr) return;
  fit_wheel_window(services, *wheel, shown);
  (void)emit_wheel(services.host, shown.payload);
  after_page_is_told(services, [clickable](ShellWindow& window) {
    if (clickable) {
      window.show();
      window.focus();
    } else {
      window.show_without_focus();
    }
  });
}

void post_refresh(const WheelServices& services, Presentation shown) {
  (void)services.host.post_to_main(
      [services, shown = std::move(shown)] { refresh_wheel_window(services, shown); });
}

}  // namespace

WheelState wheel_payload(const WheelSession& session) {
  WheelState state;
  state.mode = session.mode;
  state.files = session.files;
  state.clickable = session.clickable;
  state.content = wheel_content(session.files, session.mode);
  if (session.files.size() == 1) {
    state.headline = display_name(session.files.front());
  } else if (session.files.size() > 1) {
    state.headline = fmt::format("{} files", session.files.size());
  } else {
    state.headline = session.mode;
  }
  state.side = wheel_side(state.content.slice_count());
  return state;
}

void show_wheel(const WheelServices& services, std::vector<std::filesystem::path> files,
                std::string mode, LogicalPoint anchor, bool clickable) {
  if (!services.host.has_window(kWheelWindow)) return;
  Presentation shown = services.state.with_wheel([&](WheelSession& session) {
    session.files = std::move(files);
    session.mode = std::move(mode);
    session.anchor_x = anchor.x;
    session.anchor_y = anchor.y;
    session.clickable = clickable;
    session.open = true;
    session.picked = false;
    return presentation(session);
  });
  (void)services.host.post_to_main([services, shown = std::move(shown), clickable] {
    present_wheel_window(services, shown, clickable);
  });
}

void set_wheel_mode(const WheelServices& services, std::string_view mode) {
  if (!services.host.has_window(kWheelWindow)) return;
  auto shown = services.state.with_wheel([&](WheelSession& session) -> std::optional<Presentation> {
    if (!session.open || session.mode == mode) return std::nullopt;
    session.mode = std::string(mode);
    return presentation(session);
  });
  if (shown) post_refresh(services, std::move(*shown));
}

void hide_wheel(const WheelServices& services) {
  services.state.with_wheel([](WheelSession& session) {
    session.clickable = false;
    session.open = false;
  });
  if (!services.host.has_window(kWheelWindow)) return;
  // The page is told in a main-thread task, as an opening tells it, so a "wheel-hide" never
  // overtakes the "wheel" of an opening posted before it.
  (void)services.host.post_to_main([services] {
    emit_wheel_hide(services.host);
    after_page_is_told(services, [](ShellWindow& window) { window.hide(); });
  });
}

void wheel_files_entered(const WheelServices& services,
                         const std::vector<std::filesystem::path>& paths) {
  std::vector<std::filesystem::path> files = existing_files(paths);
  if (files.empty()) return;
  if (!services.host.has_window(kWheelWindow)) return;
  auto shown = services.state.with_wheel([&](WheelSession& session) -> std::optional<Presentation> {
    if (!session.open || session.files == files) return std::nullopt;
    session.files = std::move(files);
    return presentation(session);
  });
  if (shown) post_refresh(services, std::move(*shown));
}

void wheel_focus_lost(const WheelServices& services) {
  bool clickable =
      services.state.with_wheel([](WheelSession& session) { return session.clickable; });
  if (clickable) hide_wheel(services);
}

std::vector<std::filesystem::path> existing_files(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::filesystem::path> files;
  for (const auto& path : paths) {
    if (path.empty() || !is_valid_utf8(path.native())) continue;
    std::error_code error;
    if (std::filesystem::is_regular_file(std::filesystem::status(path, error))) {
      files.push_back(path);
    }
  }
  return files;
}

}  // namespace tovik
