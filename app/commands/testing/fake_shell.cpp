/*
 * Turns each shell request into a line of text and appends it to one list under a mutex. No window
 * is touched; a test reads the list back as a copy.
 */
#include "app/commands/testing/fake_shell.hpp"

#include <fmt/format.h>

namespace tovik::testing {

void FakeShell::set_wheel_mode(std::string_view mode) {
  record(fmt::format("mode {}", mode));
}
void FakeShell::hide_wheel() {
  record("hide_wheel");
}
void FakeShell::show_main_window() {
  record("show_main");
}
void FakeShell::resize_island(double width, double height) {
  // Whole numbers print without a fraction: 400.0 and 120.5 give "island 400x120.5".
  record(fmt::format("island {}x{}", width, height));
}
void FakeShell::hide_island() {
  record("hide_island");
}
void FakeShell::show_island() {
  record("show_island");
}

std::vector<std::string> FakeShell::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeShell::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

}  // namespace tovik::testing
