// FakeShell: a Shell for tests that records every call in order ("hide_wheel", "mode tools",
// "show_main", "island 400x120", "hide_island", "show_island"). Safe for concurrent use.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/commands/shell.hpp"

namespace tovik::testing {

class FakeShell final : public Shell {
 public:
  void set_wheel_mode(std::string_view mode) override;
  void hide_wheel() override;
  void show_main_window() override;
  void resize_island(double width, double height) override;
  void hide_island() override;
  void show_island() override;

  std::vector<std::string> calls() const;

 private:
  void record(std::string call);

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace tovik::testing
