// Any bytes as one input line of the headless host, and the command it reads given to the
// dispatcher. Everything around the dispatcher is a fake (host, shell, opener, clipboard, the
// jobs' work and the task commands' work), so no file is read and no program runs; only the
// settings file is written, in a private folder. A command the dispatcher takes is answered
// exactly once, with JSON text; a name it does not take is never answered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <stdlib.h>

#include "app/commands/dispatcher.hpp"
#include "app/commands/testing/fake_desktop_services.hpp"
#include "app/commands/testing/fake_shell.hpp"
#include "app/commands/testing/fake_task_work.hpp"
#include "app/headless/internal/command_line.hpp"
#include "app/host/testing/fake_host.hpp"
#include "app/jobs/testing/fake_work.hpp"
#include "app/sync/testing/manual_runner.hpp"

namespace {

using namespace tovik;

const std::filesystem::path& settings_path() {
  static const std::filesystem::path path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovik-fuzz-XXXXXX").native();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern) / "settings.json";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto input = read_input_line(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!input) return 0;
  const auto* command = std::get_if<CommandLine>(&*input);
  if (command == nullptr) return 0;

  testing::ManualRunner runner;
  auto host = std::make_shared<testing::FakeHost>();
  auto work = std::make_shared<testing::FakeWork>();
  work->set_gated(false);
  testing::FakeShell shell;
  testing::FakeOpener opener;
  testing::FakeFileClipboard file_clipboard;
  testing::FakeTaskWork task_work;
  const AppSettings initial = default_settings_for(2);
  auto settings = std::make_shared<CurrentSettings>(initial);
  auto jobs = create_jobs({host, settings, &runner, work}, initial.parallel);
  State state(settings_path(), jobs, settings);
  const CommandServices services{state, *host, shell, opener, file_clipboard, runner, task_work};

  int answers = 0;
  CommandAnswer last;
  const bool taken =
      dispatch_command(services, command->name, command->args, [&](CommandAnswer answer) {
        ++answers;
        last = std::move(answer);
      });
  while (runner.run_all() > 0) {
  }
  work->forget_contexts();
  if (answers != 1 || !nlohmann::json::accept(last.json) || (!taken && last.ok)) std::abort();
  (void)answer_line(command->id, last.ok, last.json);
  return 0;
}
