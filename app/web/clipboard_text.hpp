// Text on the desktop's clipboard, through GTK's clipboard. Main thread only.
#pragma once

#include <string_view>

#include "core/base/result.hpp"

namespace tovik {

// Puts text on the desktop's clipboard; fails when no display holds one.
Result<void> set_clipboard_text(std::string_view text);

}  // namespace tovik
