// The program's windows by label, filled at start-up and kept until the end. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/web/gtk_web_window.hpp"
#include "app/windows/desktop.hpp"

namespace tovik {

// The label→window map of the program, filled at start-up.
class GtkWindowSet final : public WindowSet {
 public:
  ShellWindow* window(std::string_view label) override { return find(label); }
  GtkWebWindow* find(std::string_view label);
  void add(std::unique_ptr<GtkWebWindow> window);
  std::vector<std::string> labels() const;

 private:
  std::map<std::string, std::unique_ptr<GtkWebWindow>, std::less<>> windows_;
};

}  // namespace tovik
