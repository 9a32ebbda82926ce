/*
 * Carries out the choices made for a list of files, each identified by a text id. wheel_pick
 * settles which files are meant and then hands over to convert_files or run_action, which can also
 * be called directly. Longer work is started as a job through the shared state, so success there
 * means the job was started, not that it finished.
 */
#include "app/commands/internal/quick_actions.hpp"

#include <fmt/format.h>

#include "app/events/events.hpp"
#include "app/jobs/job_tasks.hpp"
#include "core/formats/format_table.hpp"

namespace tovik {
namespace {

Result<void> message(std::string text) {
  return fail(CoreError::message(std::move(text)));
}

}  // namespace

Result<uint64_t> convert_files(const CommandServices& services,
                               std::vector<std::filesystem::path> files, std::string_view target) {
  const std::optional<Format> format = format_from_id(target);
  if (!format) return fail(CoreError::message("Unknown format"));
  if (files.empty()) return fail(CoreError::message("No files"));
  return start_convert_job(services.state.jobs(), std::move(files), *format);
}

Result<void> run_action(const CommandServices& services, std::string_view id,
                        const std::vector<std::filesystem::path>& files) {
  // Checked before the id, so an unknown action with no files answers "No files"; it also makes
  // files.front() below valid.
  if (files.empty()) return message("No files");
  if (id == "reveal") return services.opener.reveal(files.front());
  // The clipboard's refusal is the user's to see, as for copyPaths, rather than a silent null.
  if (id == "copyFiles") return services.file_clipboard.write_files(files);
  if (id == "copyPaths") {
    std::string text;
    // The newline goes between paths, with none at the end: /a and /b give "/a\n/b".
    for (size_t i = 0; i < files.size(); ++i) {
      if (i > 0) text += '\n';
      text += files[i].native();
    }
    return services.host.write_clipboard_text(text);
  }
  if (id == "duplicate") {
    start_tool_job(services.state.jobs(), ToolRequest{ToolRequest::Duplicate{files}});
    return {};
  }
  if (id == "checksum") {
    start_tool_job(services.state.jobs(), ToolRequest{ToolRequest::Checksum{files}});
    return {};
  }
  if (id == "zip") {
    start_tool_job(services.state.jobs(), ToolRequest{ToolRequest::Zip{files}});
    return {};
  }
  return message(fmt::format("Unknown action {}", id));
}

Result<void> wheel_pick(const CommandServices& services, std::string_view mode, std::string_view id,
                        std::vector<std::filesystem::path> files) {
  if (files.empty()) {
    // The lambda returns by value, so this is a copy that later changes to the session do not
    // touch.
    files = services.state.with_wheel([](WheelSession& s) { return s.files; });
  }
  // Done ahead of the empty check, so a pick that fails still closes the wheel.
  services.state.with_wheel([](WheelSession& s) { s.picked = true; });
  services.shell.hide_wheel();
  if (files.empty()) return message("No files");
  if (mode == "tools") {
    services.shell.show_main_window();
    (void)emit_open_tool(services.host, files, id);
    return {};
  }
  if (mode == "convert") {
    // Moving the files is fine because this branch always returns; the job id is dropped and just
    // an error is passed on.
    auto job = convert_files(services, std::move(files), id);
    if (!job) return fail(job.error());
    return {};
  }
  return run_action(services, id, files);
}

}  // namespace tovik
