/*
 * Turns a shortcut's text into modifier bits and one key. parse_shortcut cuts the text at the "+"
 * signs, trims the parts and hands them one by one to read_part, which tries a function key, then
 * a single character, then the table of names. Different spellings of a key end in the same
 * string, so shortcuts that mean the same compare equal. The first part that does not fit ends the
 * parse with its own message.
 */
#include "app/tray/shortcut.hpp"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "core/base/quoted_text.hpp"
#include "core/text/white_space.hpp"

namespace tovik {
namespace {

// An entry sets either `key` or `modifier`, not both; an empty key is how parse_shortcut later
// tells a modifier from a key.
struct Name {
  std::string_view spelling;
  std::string_view key;  // the key it names, or empty for a modifier
  uint8_t modifier = 0;
};

// Spellings are unique, so the order of entries does not matter. "plus" is the only way to name
// the + key, since the sign itself separates parts: "Ctrl++" fails on an empty part.
constexpr std::array kNames = std::to_array<Name>({
    {"shift", "", kShiftModifier},
    {"ctrl", "", kControlModifier},
    {"control", "", kControlModifier},
    {"cmdorctrl", "", kControlModifier},
    {"commandorcontrol", "", kControlModifier},
    {"cmdorcontrol", "", kControlModifier},
    {"commandorctrl", "", kControlModifier},
    {"alt", "", kAltModifier},
    {"option", "", kAltModifier},
    {"super", "", kSuperModifier},
    {"meta", "", kSuperModifier},
    {"cmd", "", kSuperModifier},
    {"command", "", kSuperModifier},
    {"plus", "+"},
    {"comma", ","},
    {"period", "."},
    {"slash", "/"},
    {"semicolon", ";"},
    {"quote", "'"},
    {"bracketleft", "["},
    {"bracketright", "]"},
    {"backslash", "\\"},
    {"backquote", "`"},
    {"minus", "-"},
    {"equal", "="},
    {"space", "Space"},
    {"tab", "Tab"},
    {"enter", "Enter"},
    {"return", "Enter"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "Backspace"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "PageUp"},
    {"pagedown", "PageDown"},
    {"up", "Up"},
    {"arrowup", "Up"},
    {"down", "Down"},
    {"arrowdown", "Down"},
    {"left", "Left"},
    {"arrowleft", "Left"},
    {"right", "Right"},
    {"arrowright", "Right"},
    {"printscreen", "PrintScreen"},
    {"num0", "Num0"},
    {"num1", "Num1"},
    {"num2", "Num2"},
    {"num3", "Num3"},
    {"num4", "Num4"},
    {"num5", "Num5"},
    {"num6", "Num6"},
    {"num7", "Num7"},
    {"num8", "Num8"},
    {"num9", "Num9"},
    {"numadd", "NumAdd"},
    {"numsubtract", "NumSubtract"},
    {"nummultiply", "NumMultiply"},
    {"numdivide", "NumDivide"},
    {"numdecimal", "NumDecimal"},
    {"volumeup", "VolumeUp"},
    {"volumedown", "VolumeDown"},
    {"volumemute", "VolumeMute"},
    {"mediaplaypause", "MediaPlayPause"},
    {"mediastop", "MediaStop"},
    {"medianexttrack", "MediaNextTrack"},
    {"mediaprevioustrack", "MediaPreviousTrack"},
});

constexpr std::string_view kKeyCharacters = ",./;'[]\\`-=";

// Folds ASCII letters only and ignores the locale; other bytes pass unchanged.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// F1 to F24, spelt with either case of the F and no leading zero.
std::optional<std::string> function_key(std::string_view part) {
  // A lone "F" is too short and is left to read_part as a letter; "F0" and "F01" stop at the zero.
  // At most two digits remain, so `number` cannot overflow.
  if (part.size() < 2 || part.size() > 3 || lower(part[0]) != 'f' || part[1] == '0') {
    return std::nullopt;
  }
  int number = 0;
  for (char c : part.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number > 24) return std::nullopt;
  return fmt::format("F{}", number);
}

// One part of the text: a modifier bit, or a key in its one spelling.
struct Part {
  uint8_t modifier = 0;
  std::string key;
};

// A single character is decided here without the table: "k" becomes "K", while "!" is refused.
// Longer parts must match a name as a whole, apart from case.
std::optional<Part> read_part(std::string_view part) {
  if (auto function = function_key(part)) return Part{0, *function};
  if (part.size() == 1) {
    char c = part[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    bool plain = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 kKeyCharacters.find(c) != std::string_view::npos;
    if (plain) return Part{0, std::string(1, c)};
    return std::nullopt;
  }
  for (const Name& name : kNames)
    if (same_name(part, name.spelling)) return Part{name.modifier, std::string(name.key)};
  return std::nullopt;
}

}  // namespace

Result<Shortcut> parse_shortcut(std::string_view text) {
  // Blank text is caught first, or it would be reported below as an empty part.
  if (is_blank(text)) return fail(CoreError::message("the shortcut is empty"));
  Shortcut shortcut;
  size_t start = 0;
  while (true) {
    size_t plus = text.find('+', start);
    std::string_view part =
        trim_white_space(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (part.empty()) {
      return fail(CoreError::message("the shortcut has an empty part between its \"+\" signs"));
    }
    auto read = read_part(part);
    if (!read) {
      return fail(
          CoreError::message(fmt::format("{} is neither a modifier nor a key", quoted_text(part))));
    }
    // Once a key is held, any further part is an error, and its kind picks the message: "K+Ctrl"
    // has a modifier too late, "K+J" a second key.
    if (!shortcut.key.empty()) {
      return fail(CoreError::message(read->key.empty() ? "the key must come after the modifiers"
                                                       : "the shortcut names more than one key"));
    }
    // A modifier brings an empty key and a key brings no bits, so both can be stored without a
    // test. "Ctrl+Shift+K" gives 2, then 2 | 1 = 3, then the key "K".
    shortcut.modifiers |= read->modifier;
    shortcut.key = std::move(read->key);
    if (plus == std::string_view::npos) break;
    // After a trailing "+" this equals the text's size, which substr accepts; the next part is
    // then empty and is refused.
    start = plus + 1;
  }
  // Reached with modifiers alone, as in "Ctrl+Alt".
  if (shortcut.key.empty()) return fail(CoreError::message("the shortcut names no key"));
  return shortcut;
}

}  // namespace tovik
