// What a page may ask of its host, read from the one message channel of the bridge, and what the
// host sends back into the page. Pure text handling, so the rules are tested without a web view.
//
// A page reaches its host only through the script the host installs before the page's own
// scripts (`bridge_script`): it defines `window.tovikHost` and posts one JSON message a call.
// Five kinds are understood: a command of the dispatcher, the file dialog, writing text to the
// clipboard, opening a web address and starting a window drag. Any other message is refused. A
// web address opens only when it is http or https; nothing a page sends is ever handed to a shell.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"

namespace tovik {

// The name of the web view's message channel the script posts to.
inline constexpr std::string_view kBridgeChannel = "tovik";
// The schemes the pages and the local media files are served under.
inline constexpr std::string_view kPageScheme = "tovik";
inline constexpr std::string_view kAssetScheme = "asset";

struct BridgeInvoke {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
};

// A kind of file the dialog offers: its name and its extensions, without the dot, each of ASCII
// letters and digits alone (they become the dialog's patterns), matched in any case.
struct BridgeFileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct BridgeDialog {
  bool multiple = false;
  bool directory = false;
  std::string title;
  // When there are any, the dialog shows only files of these kinds.
  std::vector<BridgeFileFilter> filters;
};

struct BridgeClipboard {
  std::string text;
};

struct BridgeOpenUrl {
  std::string url;
};

struct BridgeStartDragging {};

using BridgeRequest =
    std::variant<BridgeInvoke, BridgeDialog, BridgeClipboard, BridgeOpenUrl, BridgeStartDragging>;

// The request a message names, or a refusal for a message that is not JSON, not an object, of an
// unknown kind or with fields of the wrong type.
Result<BridgeRequest> read_bridge_request(std::string_view message);

// The text the page's promise receives: {"ok":true,"value":...} or {"ok":false,"value":...}, the
// value being the answer's JSON text as it stands.
std::string bridge_reply(bool ok, std::string_view value_json);

// Whether a page may open this address in the user's browser: http and https only.
bool is_web_address(std::string_view url);

// The script that installs `window.tovikHost`. An event that comes before anything in the page
// listens to it is kept (bounded as `PageEventGate` bounds its queue, the oldest going first) and
// handed to the first listener once the script that subscribed has run, in the order the events
// came. With `record_events`, the page also keeps the last events its listeners were handed, for
// the test build's control socket to read. A local file's address (`assetUrl`) is
// `file_address_base` followed by the percent-encoded path: the loopback file server's when it
// runs, else the asset scheme's. `late_listening`, for the test build only, makes every listener
// start that long after the page's document did, as on a machine too busy to draw the page.
std::string bridge_script(bool record_events, std::optional<std::string_view> file_address_base,
                          std::chrono::milliseconds late_listening = {});

// One event for the page: a single call of the script's delivery function with the event's name
// and its JSON payload as a string (bytes that are not UTF-8 replaced).
std::string event_script(std::string_view event, std::string_view payload_json);

// One file-drag event for the page; x and y are physical pixels of the window.
enum class DropKind { Enter, Over, Leave, Drop };
std::string drop_script(DropKind kind, const std::vector<std::filesystem::path>& paths, double x,
                        double y);

// The local file an asset address names: the address's path is "/" and then the file's absolute
// path, percent-encoded. None for a relative path, an empty one or one holding a NUL.
std::optional<std::filesystem::path> asset_file(std::string_view uri_path);

// The address of a page (its path relative to the pages' root, with its query) under the page
// scheme, or under the development server when `dev_server` is given.
std::string page_address(std::string_view page, std::optional<std::string_view> dev_server);

}  // namespace tovik
