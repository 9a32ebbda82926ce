/*
 * Owns the windows by label; find lends a raw pointer, null for an unknown label.
 */
#include "app/web/gtk_window_set.hpp"

#include <utility>

namespace tovik {

GtkWebWindow* GtkWindowSet::find(std::string_view label) {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

void GtkWindowSet::add(std::unique_ptr<GtkWebWindow> window) {
  std::string label = window->label();
  // A window already held under this label is replaced, so pointers find gave for it must not be
  // kept.
  windows_[label] = std::move(window);
}

std::vector<std::string> GtkWindowSet::labels() const {
  std::vector<std::string> list;
  for (const auto& [label, window] : windows_)
    list.push_back(label);
  return list;
}

}  // namespace tovik
