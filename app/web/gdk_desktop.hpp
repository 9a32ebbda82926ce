// The cursor and the monitors as GDK reports them on X11, in physical pixels. Any thread: a query
// from another thread is forwarded to the main thread and waited for, and answers none once the
// program ends.
#pragma once

#include <optional>
#include <vector>

#include "app/windows/desktop.hpp"

namespace tovik {

class GdkDesktop final : public Desktop {
 public:
  std::optional<PhysicalPoint> cursor_position() override;
  std::optional<std::vector<Monitor>> monitors() override;
  std::optional<Monitor> primary_monitor() override;
};

}  // namespace tovik
