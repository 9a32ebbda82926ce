// The command dispatcher: the one door from the web interface into the back end.
//
// It knows the 25 command names (compared exactly), reads each argument from the argument object
// by its key, runs the command and answers exactly once: a JSON value on success, a JSON string
// holding one message on failure. Twenty commands are answered before dispatch_command returns;
// inspect, preview, pdf_pages, pdf_page and video_frame are posted as one task each to the
// services' runner, which reads their arguments and answers when the work ends (work that throws
// is answered with the pool's report of it, `run_caught`). A name outside the 25 is answered at
// once with "Command {} not found".
//
// Safe on any thread; the services must outlive every task posted for a command.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/commands/desktop_services.hpp"
#include "app/commands/shell.hpp"
#include "app/commands/task_commands.hpp"
#include "app/host/host.hpp"
#include "app/state/state.hpp"
#include "app/sync/task_runner.hpp"

namespace tovik {

// One answer: the JSON text of the result, or of the message string when `ok` is false.
struct CommandAnswer {
  bool ok = true;
  std::string json;

  friend bool operator==(const CommandAnswer&, const CommandAnswer&) = default;
};

using Responder = std::move_only_function<void(CommandAnswer)>;

struct CommandServices {
  State& state;
  Host& host;
  Shell& shell;
  Opener& opener;
  FileClipboard& file_clipboard;
  // Where the five task commands run; their work blocks.
  TaskRunner& tasks;
  // What they do once their arguments are read.
  TaskWork& task_work = engine_task_work();
};

inline constexpr size_t kCommandCount = 25;

// Answers the command: `respond` has been or will be called exactly once, whatever the name.
// True when `name` is one of the 25; false when it was answered "Command {} not found".
bool dispatch_command(const CommandServices& services, std::string_view name,
                      const nlohmann::json& args, Responder respond);

// A failure's answer: the message as a JSON string (bytes that are not UTF-8 replaced).
CommandAnswer error_answer(std::string_view message);

}  // namespace tovik
