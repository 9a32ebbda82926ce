/*
 * Turns a command name and its JSON arguments into one JSON answer. dispatch_command looks the
 * name up in kCommands and runs the body found there, at once or as a task on the services'
 * runner. A body that takes arguments reads them before it acts, then calls on the state, the
 * shell, the opener or the job functions and wraps the outcome with one of the small answer
 * helpers. The bodies keep no state of their own: what they share is reached through
 * CommandServices.
 */
#include "app/commands/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "app/commands/internal/app_info.hpp"
#include "app/commands/internal/command_args.hpp"
#include "app/commands/internal/quick_actions.hpp"
#include "app/commands/task_commands.hpp"
#include "app/jobs/job_tasks.hpp"
#include "app/settings/app_settings.hpp"
#include "app/state/apply_settings.hpp"
#include "app/wheel/wheel_content.hpp"
#include "core/base/blocking_pool.hpp"
#include "core/base/paths.hpp"
#include "core/formats/conversion_targets.hpp"
#include "core/formats/format_table.hpp"
#include "core/json/json_text.hpp"
#include "core/tools/catalog.hpp"
#include "core/tools/tool_registry.hpp"
#include "core/tools/tool_request_json.hpp"

namespace tovik {
namespace {

using Json = nlohmann::json;
using OutJson = nlohmann::ordered_json;
using Paths = std::vector<std::filesystem::path>;

constexpr auto kFiles = schema::list_of(schema::kPath);
constexpr schema::IntKind<uint64_t> kJobId{"u64"};

CommandAnswer value_answer(const OutJson& value) {
  return {true, json_text(value)};
}

CommandAnswer null_or_error(const Result<void>& done) {
  return done ? value_answer(nullptr) : error_answer(error_text(done.error()));
}

// The value must convert to JSON: a page count of 3 is answered as 3, a string in quotes.
template <class T>
CommandAnswer json_or_error(const Result<T>& value) {
  return value ? value_answer(OutJson(*value)) : error_answer(error_text(value.error()));
}

// For text that is already JSON. Sending it through value_answer would quote it a second time, as
// one long string.
CommandAnswer text_answer(const Result<std::string>& json_text) {
  return json_text ? CommandAnswer{true, *json_text} : error_answer(error_text(json_text.error()));
}

// A command's body: reads its arguments and gives its answer.
using Body = CommandAnswer (*)(const CommandServices&, std::string_view, const Json&);

// Reads each argument in turn; the first failure is the answer.
#define TOVIK_ARG(var, key, kind)                                       \
  auto var##_read = read_arg(args, name, key, kind);                    \
  if (!var##_read) return error_answer(error_text(var##_read.error())); \
  auto var = std::move(*var##_read)

CommandAnswer app_info(const CommandServices& s, std::string_view, const Json&) {
  return value_answer(app_info_json(s.state));
}

CommandAnswer catalog(const CommandServices&, std::string_view, const Json&) {
  return value_answer(catalog_json());
}

CommandAnswer targets(const CommandServices&, std::string_view name, const Json& args) {
  // The macro declares files here and returns from this function on a bad argument, so it works
  // only where args and name are in scope and the result is a CommandAnswer.
  TOVIK_ARG(files, "files", kFiles);
  std::vector<Format> formats;
  for (const auto& file : files) {
    auto format = format_of_path(file);
    // Targets must suit all the files, so one file of unknown format is enough for an empty list:
    // a.png with b.xyz gives [].
    if (!format) return value_answer(OutJson::array());
    formats.push_back(*format);
  }
  OutJson ids = OutJson::array();
  for (Format f : common_targets(formats))
    ids.push_back(format_extension(f));
  return value_answer(ids);
}

CommandAnswer tools_for(const CommandServices&, std::string_view name, const Json& args) {
  TOVIK_ARG(files, "files", kFiles);
  OutJson ids = OutJson::array();
  for (const ToolInfo* tool : applicable_tools(files))
    ids.push_back(tool->id);
  return value_answer(ids);
}

CommandAnswer convert(const CommandServices& s, std::string_view name, const Json& args) {
  TOVIK_ARG(files, "files", kFiles);
  TOVIK_ARG(target, "target", schema::kText);
  // The target goes on as text. convert_files turns down an unknown format itself, and does so
  // before it minds an empty file list.
  return json_or_error(convert_files(s, std::move(files), target));
}

CommandAnswer run_tool(const CommandServices& s, std::string_view name, const Json& args) {
  const Json* value = find_arg(args, "request");
  // A request is a whole object with its own reader, so the missing key is told apart here. Both
  // failures are worded by invalid_args_text, so they open alike.
  if (value == nullptr) {
    return error_answer(
        invalid_args_text("request", name, "command run_tool missing required key request"));
  }
  auto request = deserialize_tool_request(*value);
  if (!request) return error_answer(invalid_args_text("request", name, request.error().text()));
  return value_answer(start_tool_job(s.state.jobs(), std::move(*request)));
}

CommandAnswer jobs(const CommandServices& s, std::string_view, const Json&) {
  return text_answer(s.state.jobs()->page_jobs_json());
}

CommandAnswer cancel(const CommandServices& s, std::string_view name, const Json& args) {
  // The id may be left out or null, and cancel_jobs then gets no id. A value that is present must
  // be a whole number from 0 up: -1, 1.5, 3.0 and "3" are refused.
  auto id = read_optional_arg(args, name, "id", kJobId);
  if (!id) return error_answer(error_text(id.error()));
  // An id that matches no job is no failure; the answer is null as well.
  s.state.jobs()->cancel_jobs(*id);
  return value_answer(nullptr);
}

CommandAnswer clear_jobs(const CommandServices& s, std::string_view, const Json&) {
  s.state.jobs()->clear_finished_jobs();
  return value_answer(nullptr);
}

CommandAnswer action(const CommandServices& s, std::string_view name, const Json& args) {
  TOVIK_ARG(id, "id", schema::kText);
  TOVIK_ARG(files, "files", kFiles);
  return null_or_error(run_action(s, id, files));
}

CommandAnswer reveal(const CommandServices& s, std::string_view name, const Json& args) {
  TOVIK_ARG(path, "path", schema::kPath);
  return null_or_error(s.opener.reveal(path));
}

CommandAnswer open_path(const CommandServices& s, std::string_view name, const Json& args) {
  TOVIK_ARG(path, "path", schema::kPath);
  return null_or_error(s.opener.open_path(path));
}

CommandAnswer get_settings(const CommandServices& s, std::string_view, const Json&) {
  return text_answer(serialize_settings(s.state.settings().get()));
}

CommandAnswer set_settings(const CommandServices& s, std::string_view name, const Json& args) {
  const Json* value = find_arg(args, "settings");
  if (value == nullptr) {
    return error_answer(
        invalid_args_text("settings", name, "command set_settings missing required key settings"));
  }
  // The settings are read in full before they are applied, so a malformed object changes nothing.
  auto next = read_settings(*value);
  if (!next) return error_answer(invalid_args_text("settings", name, next.error().text()));
  auto stored = apply_settings(s.state, s.host, std::move(*next));
  if (!stored) return error_answer(error_text(stored.error()));
  // Answers with the settings apply_settings returned rather than those the page sent, so a
  // difference between the two reaches the page.
  return text_answer(serialize_settings(*stored));
}

CommandAnswer wheel_state(const CommandServices& s, std::string_view, const Json&) {
  // The answer is built inside the callback, so the mode, the files and the slices all come from
  // the same session.
  return s.state.with_wheel([&](WheelSession& wheel) {
    if (!wheel.open) return value_answer(nullptr);
    WheelState state;
    state.mode = wheel.mode;
    state.files = wheel.files;
    state.clickable = wheel.clickable;
    state.content = wheel_content(wheel.files, wheel.mode);
    // Unlike the "wheel" event's, this headline always names the first file.
    state.headline = wheel.files.empty() ? std::string() : display_name(wheel.files.front());
    // Comes after the content, since the size follows from the number of slices.
    state.side = wheel_side(state.content.slice_count());
    return text_answer(serialize_wheel_state(state));
  });
}

CommandAnswer wheel_pick_command(const CommandServices& s, std::string_view name,
                                 const Json& args) {
  TOVIK_ARG(mode, "mode", schema::kText);
  TOVIK_ARG(id, "id", schema::kText);
  TOVIK_ARG(files, "files", kFiles);
  // An empty file list is allowed here: wheel_pick then takes the files of the wheel session.
  return null_or_error(wheel_pick(s, mode, id, std::move(files)));
}

CommandAnswer wheel_mode(const CommandServices& s, std::string_view name, const Json& args) {
  TOVIK_ARG(mode, "mode", schema::kText);
  s.shell.set_wheel_mode(mode);
  return value_answer(nullptr);
}

CommandAnswer wheel_hide(const CommandServices& s, std::string_view, const Json&) {
  s.shell.hide_wheel();
  return value_answer(nullptr);
}

CommandAnswer island_fit(const CommandServices& s, std::string_view name, const Json& args) {
  TOVIK_ARG(height, "height", schema::kF64);
  TOVIK_ARG(visible, "visible", schema::kFlag);
  // Comes after the arguments are read, so a malformed call is an error even without an island
  // window. A well-formed one is then answered null and does nothing.
  if (!s.host.has_window("island")) return value_answer(nullptr);
  if (visible) {
    // The width is fixed and the height held between 40 and 420: 10 becomes 40, 1000 becomes 420
    // and 120 stays.
    s.shell.resize_island(400, std::min(std::max(height, 40.0), 420.0));
    // Rows to show keep the island in view. A job start shows it, but the page's report of the
    // list before that job, hiding it, may arrive after the showing; this report comes later.
    if (s.state.settings().island()) s.shell.show_island();
  } else {
    // Hiding does not ask the setting, so an island still in view can be put away once the setting
    // is off.
    s.shell.hide_island();
  }
  return value_answer(nullptr);
}

CommandAnswer show_main(const CommandServices& s, std::string_view, const Json&) {
  s.shell.show_main_window();
  return value_answer(nullptr);
}

// ---- Task commands ----

CommandAnswer inspect(const CommandServices& s, std::string_view name, const Json& args) {
  TOVIK_ARG(path, "path", schema::kPath);
  // The context is made from the settings as they stand when the task runs, not when the command
  // came in.
  return value_answer(
      file_info_json(s.task_work.inspect(path, standalone_context(s.state.settings()))));
}

CommandAnswer preview(const CommandServices& s, std::string_view name, const Json& args) {
  TOVIK_ARG(path, "path", schema::kPath);
  TOVIK_ARG(max, "max", schema::kU32);
  return json_or_error(s.task_work.preview(path, max));
}

CommandAnswer pdf_pages_command(const CommandServices& s, std::string_view name, const Json& args) {
  TOVIK_ARG(path, "path", schema::kPath);
  return json_or_error(s.task_work.pdf_pages(path));
}

CommandAnswer pdf_page(const CommandServices& s, std::string_view name, const Json& args) {
  TOVIK_ARG(path, "path", schema::kPath);
  TOVIK_ARG(page, "page", schema::kUsize);
  TOVIK_ARG(width, "width", schema::kU32);
  return json_or_error(s.task_work.pdf_page(path, page, width));
}

CommandAnswer video_frame(const CommandServices& s, std::string_view name, const Json& args) {
  TOVIK_ARG(path, "path", schema::kPath);
  TOVIK_ARG(at, "at", schema::kF64);
  TOVIK_ARG(width, "width", schema::kU32);
  return json_or_error(
      s.task_work.video_frame(path, at, width, standalone_context(s.state.settings())));
}

#undef TOVIK_ARG

// One row of the command table. A body with task false runs on the caller's thread before
// dispatch_command returns; one with task true goes to the runner.
struct Command {
  std::string_view name;
  Body body;
  bool task;
};

// The order of the rows does not matter, but their number must equal kCommandCount. A surplus row
// does not compile; a missing one would leave an entry with an empty name and a null body, which a
// command named "" would then find.
constexpr std::array<Command, kCommandCount> kCommands{{
    {"app_info", app_info, false},
    {"catalog", catalog, false},
    {"targets", targets, false},
    {"tools_for", tools_for, false},
    {"inspect", inspect, true},
    {"convert", convert, false},
    {"run_tool", run_tool, false},
    {"jobs", jobs, false},
    {"cancel", cancel, false},
    {"clear_jobs", clear_jobs, false},
    {"action", action, false},
    {"preview", preview, true},
    {"pdf_pages", pdf_pages_command, true},
    {"pdf_page", pdf_page, true},
    {"video_frame", video_frame, true},
    {"reveal", reveal, false},
    {"open_path", open_path, false},
    {"get_settings", get_settings, false},
    {"set_settings", set_settings, false},
    {"wheel_state", wheel_state, false},
    {"wheel_pick", wheel_pick_command, false},
    {"wheel_mode", wheel_mode, false},
    {"wheel_hide", wheel_hide, false},
    {"island_fit", island_fit, false},
    {"show_main", show_main, false},
}};

}  // namespace

CommandAnswer error_answer(std::string_view message) {
  return {false, json_text(OutJson(std::string(message)))};
}

bool dispatch_command(const CommandServices& services, std::string_view name, const Json& args,
                      Responder respond) {
  auto it = std::find_if(kCommands.begin(), kCommands.end(),
                         [&](const Command& c) { return c.name == name; });
  if (it == kCommands.end()) {
    respond(error_answer(fmt::format("Command {} not found", name)));
    return false;
  }
  if (!it->task) {
    respond(it->body(services, it->name, args));
    return true;
  }
  // The task may run after this function has returned, so it owns the arguments, the responder and
  // its row of the table. The row's name views a string literal and stays valid when the caller's
  // name is gone. The copy of services still refers to the caller's objects.
  services.tasks.post([services, command = *it, args, respond = std::move(respond)]() mutable {
    // The page waits for an answer: a fault in the work is answered as the pool reports it.
    std::optional<CommandAnswer> answer;
    // Only the body runs under run_caught. If it throws, answer is still empty and the fault fills
    // it, so there is a value to send either way, and respond is called once, outside the guarded
    // work.
    PoolTask work = [&] { answer = command.body(services, command.name, args); };
    if (auto fault = run_caught(work)) answer = error_answer(*fault);
    respond(std::move(*answer));
  });
  return true;
}

}  // namespace tovik
