// HeadlessSession: the dispatcher over the real engines with a Host that writes to a stream,
// for the end-to-end tests and the benchmarks, which drive it as a whole process. Not part of the
// program.
//
// Each input line is answered by one output line; events go to the same output as they are
// sent. Windows are the three labels; the wheel and island are recorded only (FakeShell); the
// opener and the file clipboard are the fakes, so nothing is launched. Controls: "wait_idle"
// (answers once no job item and no task command is left), "clipboard" (the text and files last put
// there), "quit". Output lines are written whole, one at a time, from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/dispatcher.hpp"
#include "app/commands/testing/fake_desktop_services.hpp"
#include "app/commands/testing/fake_shell.hpp"
#include "app/host/host.hpp"
#include "app/jobs/item_work.hpp"
#include "app/state/state.hpp"
#include "app/sync/pool_runner.hpp"

namespace tovik {

using LineSink = std::function<void(std::string_view line)>;

class StreamHost final : public Host {
 public:
  explicit StreamHost(LineSink sink) : sink_(std::move(sink)) {}
  void emit_to_all(std::string_view event, std::string_view payload) override;
  void emit_to(std::string_view window, std::string_view event, std::string_view payload) override;
  bool has_window(std::string_view label) override;
  bool post_to_main(std::function<void()> work) override;
  void place_island() override {}
  Result<void> write_clipboard_text(std::string_view text) override;
  bool parses_shortcut(std::string_view text) override { return !text.empty(); }
  void unregister_shortcut(std::string_view) override {}
  Result<void> register_shortcut(std::string_view) override { return {}; }

  std::string clipboard() const;
  // Runs the work posted for the main thread so far; the reader's thread stands in for it.
  void run_posted();

 private:
  LineSink sink_;
  mutable std::mutex mutex_;
  std::string clipboard_;
  std::vector<std::function<void()>> posted_;
};

class HeadlessSession {
 public:
  HeadlessSession(std::filesystem::path settings_path, std::shared_ptr<ItemWork> work,
                  LineSink sink);
  ~HeadlessSession();

  // Handles one input line; false after "quit".
  bool handle_line(std::string_view line);
  // Blocks until every posted task and job item has ended.
  void wait_idle();

 private:
  void write(std::string_view line);

  std::mutex write_mutex_;
  LineSink sink_;
  std::shared_ptr<StreamHost> host_;
  PoolRunner pool_;
  std::unique_ptr<State> state_;
  testing::FakeShell shell_;
  testing::FakeOpener opener_;
  testing::FakeFileClipboard file_clipboard_;
  std::unique_ptr<CommandServices> services_;
};

}  // namespace tovik
