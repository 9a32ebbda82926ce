// The tray icon on Linux: an Ayatana AppIndicator (a StatusNotifierItem on the session bus) whose
// GTK menu is built from the tray menu's table (app/tray/tray_menu.hpp).
//
// The icon is "tovik" to the StatusNotifier host, titled "Tovik" (the title is what hosts show as
// its tooltip). Every choice in the menu reaches the choice handler with the item's id; the check
// item "Drag Gestures" is this object, as a TrayCheckItem. Where no StatusNotifier host runs the
// icon cannot be seen: the tray is still built, the log hears of it once, and `icon_shown` says
// so, for the program to stay reachable without it. A host that comes later (the watcher's name
// gaining an owner) gets the icon then. Main thread only.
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

  // Whether a StatusNotifier host shows the icon: the watcher's name has an owner that has not
  // said that no host is registered with it (a watcher can run without any panel showing its
  // items). False until the bus has answered.
  bool icon_shown() const;

  // The logged line where no StatusNotifier host runs.
  static constexpr std::string_view kNoHostLine =
      "tovik: no StatusNotifier host is running, so the tray icon is not shown";

  struct Parts;

 private:
  explicit AyatanaTray(std::unique_ptr<Parts> parts);
  const std::unique_ptr<Parts> parts_;
};

}  // namespace tovik
