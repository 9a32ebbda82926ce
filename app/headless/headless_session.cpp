/*
 * Turns each input line into a control handled here or a command for the dispatcher, and sends
 * answers and events through one locked sink. The thread that calls handle_line also plays the
 * main thread: work posted to the host waits in a queue until that thread drains it, after a
 * command or while waiting for idle. Pool threads may answer later, so answers can come out of
 * order and are matched by id.
 */
#include "app/headless/headless_session.hpp"

#include "app/events/events.hpp"
#include "app/headless/internal/command_line.hpp"
#include "app/settings/settings_file.hpp"
#include "core/json/json_text.hpp"

namespace tovik {
namespace {

using Json = nlohmann::json;

std::string text_json(std::string_view text) {
  return json_text(Json(std::string(text)));
}

}  // namespace

void StreamHost::emit_to_all(std::string_view event, std::string_view payload) {
  sink_(event_line({}, event, payload));
}

void StreamHost::emit_to(std::string_view window, std::string_view event,
                         std::string_view payload) {
  if (has_window(window)) sink_(event_line(window, event, payload));
}

bool StreamHost::has_window(std::string_view label) {
  return label == kMainWindow || label == kWheelWindow || label == kIslandWindow;
}

bool StreamHost::post_to_main(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(work));
  return true;
}

// The queue is swapped out and run unlocked, because the work may itself post more or set the
// clipboard, which take the same mutex. Anything posted meanwhile stays for the next call.
void StreamHost::run_posted() {
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(mutex_);
    work.swap(posted_);
  }
  for (auto& w : work)
    w();
}

Result<void> StreamHost::write_clipboard_text(std::string_view text) {
  std::lock_guard lock(mutex_);
  clipboard_ = std::string(text);
  return {};
}

std::string StreamHost::clipboard() const {
  std::lock_guard lock(mutex_);
  return clipboard_;
}

HeadlessSession::HeadlessSession(std::filesystem::path settings_path,
                                 std::shared_ptr<ItemWork> work, LineSink sink)
    : sink_(std::move(sink)),
      host_(std::make_shared<StreamHost>([this](std::string_view line) { write(line); })) {
  // Must precede the move of settings_path into State below.
  AppSettings initial = load_settings(settings_path);
  auto settings = std::make_shared<CurrentSettings>(initial);
  auto jobs = create_jobs({host_, settings, &pool_, std::move(work)}, initial.parallel);
  state_ = std::make_unique<State>(std::move(settings_path), jobs, settings);
  services_ = std::make_unique<CommandServices>(
      CommandServices{*state_, *host_, shell_, opener_, file_clipboard_, pool_});
}

// Cancelling first keeps the wait short, and the wait must end before members go, since running
// tasks still use the host and the sink.
HeadlessSession::~HeadlessSession() {
  state_->jobs()->cancel_jobs(std::nullopt);
  wait_idle();
}

// The sink may make several stdio calls for one line, so unlocked writers could mix their text.
void HeadlessSession::write(std::string_view line) {
  std::lock_guard lock(write_mutex_);
  sink_(line);
}

void HeadlessSession::wait_idle() {
  // A finished item may post the registry's last event after the pool looked idle.
  do {
    pool_.wait_idle();
    host_->run_posted();
  } while (state_->jobs()->has_open_items());
  // The work run in the last pass may have given the pool new tasks.
  pool_.wait_idle();
}

bool HeadlessSession::handle_line(std::string_view line) {
  auto input = read_input_line(line);
  if (!input) {
    // A line that can't be read has no id to return, so the answer carries null and the session
    // goes on.
    write(answer_line(nullptr, false, text_json(error_text(input.error()))));
    return true;
  }
  if (auto* control = std::get_if<ControlLine>(&*input)) {
    if (control->name == "quit") return false;
    if (control->name == "wait_idle") {
      wait_idle();
      write(R"({"ctl":"wait_idle","ok":true})");
    } else if (control->name == "clipboard") {
      Json files = Json::array();
      for (const auto& f : file_clipboard_.files().value_or(std::vector<std::filesystem::path>{})) {
        files.push_back(f.native());
      }
      write(R"({"ctl":"clipboard","text":)" + text_json(host_->clipboard()) + R"(,"files":)" +
            json_text(files) + "}");
    } else {
      write(R"({"ctl":)" + text_json(control->name) + R"(,"ok":false,"error":"Unknown control"})");
    }
    return true;
  }
  auto& command = std::get<CommandLine>(*input);
  // Copied into the callback, as the answer may come after input is gone.
  Json id = command.id;
  dispatch_command(*services_, command.name, command.args, [this, id](CommandAnswer answer) {
    write(answer_line(id, answer.ok, answer.json));
  });
  host_->run_posted();
  return true;
}

}  // namespace tovik
