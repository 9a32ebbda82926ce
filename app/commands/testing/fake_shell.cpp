#include "app/commands/testing/fake_shell.hpp"

#include <fmt/format.h>

namespace tovik::testing {

WheelContent FakeShell::wheel_content(const std::vector<std::filesystem::path>&,
                                      std::string_view mode) {
  std::lock_guard lock(mutex_);
  WheelContent content;
  for (size_t i = 0; i < slice_count_; ++i) {
    content.slices.push_back({{"id", fmt::format("s{}", i)},
                              {"label", "S"},
                              {"detail", "slice"},
                              {"kind", std::string(mode)}});
  }
  if (slice_count_ == 0) content.note = "Nothing here";
  return content;
}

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
  record(fmt::format("island {}x{}", width, height));
}
void FakeShell::hide_island() {
  record("hide_island");
}
void FakeShell::show_island() {
  record("show_island");
}

void FakeShell::set_slice_count(size_t count) {
  std::lock_guard lock(mutex_);
  slice_count_ = count;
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
