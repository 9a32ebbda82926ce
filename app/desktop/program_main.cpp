/*
 * Takes the process from its raw arguments and environment to a running DesktopProgram.
 * program_main first settles what has to hold before GTK starts, then opens the display, picks the
 * folders with program_folders and gathers the results in one ProgramOptions that is moved into
 * the program. Both early failures print kNoDisplay and return 1; after them the exit status is
 * whatever run returns.
 */
#include "app/desktop/program_main.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtk/gtk.h>

#include "app/desktop/descriptor_limit.hpp"
#include "app/desktop/internal/desktop_program.hpp"
#include "app/desktop/program_arguments.hpp"
#include "app/x11/x11_pointer_probe.hpp"

namespace tovik {
namespace {

// The %s takes the reason: missing_display's text, or a fixed one when GTK cannot open the display
// that was named.
constexpr const char* kNoDisplay =
    "Tovik needs a graphical desktop: %s. Start it from a desktop session (X11, or Wayland "
    "with XWayland).\n";

// An empty variable counts as unset, so DISPLAY="" is treated like no DISPLAY at all.
bool set(const char* value) {
  return value != nullptr && *value != '\0';
}

#ifdef TOVIK_CONTROL_SOCKET
// A whole number of milliseconds, at most a minute; anything else is none.
std::chrono::milliseconds late_page(const char* text) {
  int value = 0;
  if (!set(text)) return {};
  const char* end = text + std::strlen(text);
  // from_chars skips no spaces, and stop != end refuses trailing text: "250" gives 250 ms, "250ms"
  // and "-5" give zero, and "90000" is cut to 60000. A number too large for int is an error, so it
  // gives zero rather than the cap.
  auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || value <= 0) return {};
  return std::chrono::milliseconds(std::min(value, 60'000));
}
#endif

}  // namespace

ProgramFolders program_folders(const std::filesystem::path& executable,
                               const std::filesystem::path& source_tree) {
  // Two parents up from the program: /usr/bin/tovik gives /usr/share.
  const std::filesystem::path share = executable.parent_path().parent_path() / "share";
  const std::filesystem::path installed = share / "tovik";
  std::error_code error;
  // The error_code overload makes a folder that cannot be read count as not installed instead of
  // throwing.
  if (std::filesystem::is_regular_file(installed / "ui" / "index.html", error)) {
    return {.pages = installed / "ui",
            .resources = installed,
            .icon = share / "icons" / "hicolor" / "256x256" / "apps" / "app.tovik.desktop.png"};
  }
  return {.pages = source_tree / "ui" / "dist",
          .resources = source_tree,
          .icon = executable.parent_path() / "icons" / "128x128@2x.png"};
}

std::optional<std::string> missing_display(const char* x11_display, const char* wayland_display) {
  if (set(x11_display)) return std::nullopt;
  if (set(wayland_display)) {
    return "a Wayland session without XWayland (DISPLAY is not set)";
  }
  return "no display is set (neither DISPLAY nor WAYLAND_DISPLAY)";
}

int program_main(int argc, char** argv) {
  ProgramOptions options;
  raise_descriptor_limit();
  if (auto why = missing_display(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"))) {
    std::fprintf(stderr, kNoDisplay, why->c_str());
    return 1;
  }
  // The gesture thread's display connection is used beside the toolkit's.
  prepare_x11_threads();
  // This has to come before gtk_init_check, which opens the display with the backends allowed by
  // then.
  gdk_set_allowed_backends("x11");
  // No argument reaches the toolkit's option parser: each one is a file, whatever it looks like.
  ProgramArguments arguments = split_arguments(argc, argv);
  std::vector<char*> toolkit = argv_of(arguments.toolkit);
  int toolkit_count = 1;
  // GTK takes the count and the array by address and may change both, hence the locals; the count
  // of 1 shows it the first entry alone.
  char** toolkit_argv = toolkit.data();
  if (!gtk_init_check(&toolkit_count, &toolkit_argv)) {
    std::fprintf(stderr, kNoDisplay, "the X11 display cannot be opened");
    return 1;
  }
  std::error_code error;
  // The link names the real binary, so a program started through a symlink still looks for share
  // beside its own folder.
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  ProgramFolders folders = program_folders(executable, TOVIK_SOURCE_TREE);
  options.pages_folder = folders.pages;
  options.resource_folder = folders.resources;
  // A missing icon leaves the toolkit's own, and the tray none.
  if (gtk_window_set_default_icon_from_file(folders.icon.c_str(), nullptr)) {
    options.icon = folders.icon;
  }
#ifdef TOVIK_DEV_SERVER
  options.dev_server = "http://localhost:1420/";
#endif
  if (const char* ready = std::getenv("TOVIK_PRINT_READY"); set(ready)) options.print_ready = true;
#ifdef TOVIK_CONTROL_SOCKET
  if (const char* socket = std::getenv("TOVIK_CONTROL_SOCKET"); set(socket)) {
    options.control_socket = std::filesystem::path(socket);
    options.late_page = late_page(std::getenv("TOVIK_LATE_PAGE_MS"));
  }
#endif
  DesktopProgram program(std::move(options));
  std::vector<char*> carried = argv_of(arguments.carried);
  return program.run(static_cast<int>(arguments.carried.size()), carried.data());
}

}  // namespace tovik
