// The tray icon on Linux: an Ayatana AppIndicator (a StatusNotifierItem on the session bus) whose
// GTK menu is built from the tray menu's table (app/tray/tray_menu.hpp).
//
// The icon is "tovik" to the StatusNotifier host, titled "Tovik" (the title is what hosts show as
// its tooltip). Every choice in the menu reaches the choice handler with the item's id; the check
// item "Drag Gestures" is this object, as a TrayCheckItem. Where no StatusNotifier host runs the
// icon cannot be seen: the tray is still built, and the log hears of it once. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/tray/tray_menu.hpp"
#include "core/base/result.hpp"

namespace tovik {

class AyatanaTray final : public TrayCheckItem {
 public:
  using ChoiceHandler = std::function<void(std::string_view id)>;
  using Log = std::function<void(std::string_view line)>;

  // Builds the icon and its menu, "Drag Gestures" checked as given. `icon` is an icon theme's
  // name or an absolute file path, empty for none. The log is standard error unless given.
  static Result<std::unique_ptr<AyatanaTray>> create(std::string icon, bool gestures_checked,
                                                     ChoiceHandler on_choice, Log log = {});
  ~AyatanaTray() override;
  AyatanaTray(const AyatanaTray&) = delete;
  AyatanaTray& operator=(const AyatanaTray&) = delete;

  void set_checked(bool checked) override;
  bool checked() const;

  // The logged line where no StatusNotifier host runs.
  static constexpr std::string_view kNoHostLine =
      "tovik: no StatusNotifier host is running, so the tray icon is not shown";

  struct Parts;

 private:
  explicit AyatanaTray(std::unique_ptr<Parts> parts);
  const std::unique_ptr<Parts> parts_;
};

}  // namespace tovik
