/*
 * Turns the text a page posts into typed requests, and the host's answers and events into text for
 * the page. Reading a request only checks and copies its fields, stopping at the first one that is
 * wrong; carrying it out is left to the caller. The event and drop scripts call hooks that
 * `bridge_script` defines, so that script must have run in the page before them. `asset_file`
 * undoes the encoding that the script's `assetUrl` applies to a path.
 */
#include "app/pages/bridge_messages.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "app/pages/page_event_gate.hpp"
#include "core/json/json_text.hpp"

namespace tovik {
namespace {

using Json = nlohmann::json;

// What goes into a script is written in ASCII alone, so no character of a file name can end a
// string or a line of the script, whatever the engine reading it.
std::string script_json(const Json& value) {
  return json_text(value, {.ascii_only = true});
}

// `why` lands in the middle of a sentence that already ends with a full stop, so it is a phrase
// without one.
CoreError refusal(std::string_view why) {
  return CoreError::message(fmt::format("The page asked for something it may not: {}.", why));
}

// A field that must be a string when present; none when it is absent.
Result<std::optional<std::string>> optional_string(const Json& object, const char* key) {
  auto found = object.find(key);
  // Null counts as absent, while an empty string counts as present. Callers therefore tell three
  // cases apart: an error, no value, and a text that may be empty.
  if (found == object.end() || found->is_null()) return std::optional<std::string>{};
  if (!found->is_string()) return fail(refusal(fmt::format("{} is not text", key)));
  return std::optional<std::string>(found->get<std::string>());
}

// Absent and null both mean false. Nothing is converted: 1 or "true" is refused.
Result<bool> optional_flag(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return false;
  if (!found->is_boolean()) return fail(refusal(fmt::format("{} is not true or false", key)));
  return found->get<bool>();
}

// The parameter is unsigned because isalnum is undefined for negative values, which a plain char
// can hold. A dot or a star fails the test, so ".png" and "*" are refused while "png" passes.
bool is_extension(const std::string& text) {
  return !text.empty() &&
         std::ranges::all_of(text, [](unsigned char c) { return std::isalnum(c); });
}

// The dialog's "filters": a list of {"name": text, "extensions": [text, ...]}; none when absent.
Result<std::vector<BridgeFileFilter>> file_filters(const Json& options) {
  std::vector<BridgeFileFilter> filters;
  auto found = options.find("filters");
  if (found == options.end() || found->is_null()) return filters;
  if (!found->is_array()) return fail(refusal("filters that are not a list"));
  for (const Json& entry : *found) {
    if (!entry.is_object()) return fail(refusal("a filter that is not an object"));
    auto name = optional_string(entry, "name");
    if (!name) return fail(name.error());
    BridgeFileFilter filter{.name = name->value_or(""), .extensions = {}};
    auto extensions = entry.find("extensions");
    // An empty list is refused like a missing one, so each filter handed back has at least one
    // extension.
    if (extensions == entry.end() || !extensions->is_array() || extensions->empty()) {
      return fail(refusal("a filter without extensions"));
    }
    for (const Json& extension : *extensions) {
      // The type test must come first, since get_ref throws when the value is not a string.
      if (!extension.is_string() || !is_extension(extension.get_ref<const std::string&>())) {
        return fail(refusal("an extension that is not letters and digits"));
      }
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// Gives 0 to 15 for a digit in either case, and -1 for anything else, which the caller must check
// before combining digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<BridgeRequest> read_bridge_request(std::string_view message) {
  // With exceptions turned off, text that is not JSON comes back as a discarded value, which the
  // next line tests.
  Json parsed = Json::parse(message, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return fail(refusal("not a message"));
  auto kind = parsed.find("kind");
  if (kind == parsed.end() || !kind->is_string()) return fail(refusal("a message of no kind"));
  // This refers to the string inside `parsed`, so `parsed` must stay unmoved and unchanged while
  // the name is compared below.
  const std::string& name = kind->get_ref<const std::string&>();

  if (name == "invoke") {
    auto command = optional_string(parsed, "command");
    if (!command) return fail(command.error());
    if (!command->has_value()) return fail(refusal("a command without a name"));
    BridgeInvoke invoke{.command = **command};
    // Arguments of any JSON type are passed on as they are. When they are absent or null, the
    // struct's default, an empty object, stays.
    if (auto args = parsed.find("args"); args != parsed.end() && !args->is_null()) {
      invoke.args = *args;
    }
    return BridgeRequest(std::move(invoke));
  }
  if (name == "dialog") {
    // The default covers only an absent key: an explicit null stays null and is refused below. The
    // script's `openDialog` sends {} for missing options, so its calls do not meet this.
    Json options = parsed.value("options", Json::object());
    if (!options.is_object()) return fail(refusal("dialog options that are not an object"));
    auto multiple = optional_flag(options, "multiple");
    if (!multiple) return fail(multiple.error());
    auto directory = optional_flag(options, "directory");
    if (!directory) return fail(directory.error());
    auto title = optional_string(options, "title");
    if (!title) return fail(title.error());
    auto filters = file_filters(options);
    if (!filters) return fail(filters.error());
    return BridgeRequest(BridgeDialog{.multiple = *multiple,
                                      .directory = *directory,
                                      .title = title->value_or(""),
                                      .filters = std::move(*filters)});
  }
  if (name == "clipboard") {
    auto text = optional_string(parsed, "text");
    if (!text) return fail(text.error());
    // A message without text is accepted and gives an empty string.
    return BridgeRequest(BridgeClipboard{.text = text->value_or("")});
  }
  if (name == "open_url") {
    auto url = optional_string(parsed, "url");
    if (!url) return fail(url.error());
    // The presence test guards the dereference after it. The address is then kept exactly as the
    // page wrote it.
    if (!url->has_value() || !is_web_address(**url)) {
      return fail(refusal("an address that is not http or https"));
    }
    return BridgeRequest(BridgeOpenUrl{.url = **url});
  }
  if (name == "drag") return BridgeRequest(BridgeStartDragging{});
  return fail(refusal(fmt::format("\"{}\"", name)));
}

// `value_json` is pasted in unchecked, so it must already be one complete JSON value; an empty
// text would leave a reply the page cannot parse. True with 7 gives {"ok":true,"value":7}. In the
// page, `call` returns the value when ok is true and throws it otherwise.
std::string bridge_reply(bool ok, std::string_view value_json) {
  return fmt::format(R"({{"ok":{},"value":{}}})", ok ? "true" : "false", value_json);
}

bool is_web_address(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme != "http" && scheme != "https") return false;
  // A host must follow; control characters and spaces never belong in an address.
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//") || rest.size() <= 2) return false;
  // Taken as unsigned, the bytes of non-ASCII characters are 0x80 or more and pass; as negative
  // chars they would fall below the space and be refused.
  return std::none_of(rest.begin(), rest.end(),
                      [](unsigned char c) { return c <= ' ' || c == 0x7f; });
}

// In the script, `deliver` hands an event straight to its listeners or puts it on hold. The first
// subscription to a held event schedules one `flush`, which empties the queue and sends each entry
// round again, so events still without a listener return to the queue in their old order. Trimming
// leaves at least one entry, so a single payload over the length limit is still kept. A listener
// removed during the late start is not subscribed afterwards, because `wanted` is false by then.
std::string bridge_script(bool record_events, std::optional<std::string_view> file_address_base,
                          std::chrono::milliseconds late_listening) {
  // One closure: the page sees only `window.tovikHost`, frozen, and the host's delivery hooks.
  static constexpr std::string_view kScript = R"js((() => {
  const channel = window.webkit.messageHandlers.%CHANNEL%;
  const post = (message) => channel.postMessage(JSON.stringify(message));
  const call = async (message) => {
    const answer = JSON.parse(await post(message));
    if (answer.ok) return answer.value;
    throw answer.value;
  };
  const listeners = new Map();
  const dropHandlers = new Set();
  const seen = %RECORD% ? [] : null;
  const record = (entry) => { seen.push(entry); if (seen.length > 50) seen.shift(); };
  const listened = (event) => (listeners.get(event)?.size ?? 0) > 0;
  const dispatch = (event, text) => {
    let payload;
    try { payload = JSON.parse(text); } catch { return; }
    if (seen) record({ event, payload });
    for (const handler of [...listeners.get(event)]) {
      try { handler(payload); } catch (error) { console.error(error); }
    }
  };
  // A page listens only once its views have mounted, which on a busy machine is well after its
  // first events came: those are kept, oldest first and within bounds, until someone listens.
  const held = [];
  let heldLength = 0;
  const hold = (event, text) => {
    held.push({ event, text });
    heldLength += text.length;
    while (held.length > 1 && (held.length > %HELD_EVENTS% || heldLength > %HELD_LENGTH%)) {
      heldLength -= held.shift().text.length;
    }
  };
  const deliver = (event, payloadText) => {
    const text = String(payloadText);
    if (listened(event)) dispatch(event, text); else hold(event, text);
  };
  // Kept events go out after the script that subscribed has run to its end, so that a view
  // listening to several events at once hears them in the order they were sent.
  let flushing = false;
  const flush = () => {
    flushing = false;
    const waiting = held.splice(0);
    heldLength = 0;
    for (const { event, text } of waiting) {
      if (listened(event)) dispatch(event, text); else hold(event, text);
    }
  };
  const subscribe = (event, handler) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(handler);
    if (!flushing && held.some((kept) => kept.event === event)) {
      flushing = true;
      Promise.resolve().then(flush);
    }
  };
  const drop = (event) => {
    if (seen && event.kind !== 'over') record({ event: 'file-drop', payload: event });
    for (const handler of [...dropHandlers]) {
      try { handler(event); } catch (error) { console.error(error); }
    }
  };
  // The test build can make the page listen late, as a slow machine does.
  let late = %LATE_MS% > 0 ? new Promise((done) => setTimeout(done, %LATE_MS%)) : null;
  if (late) late.then(() => { late = null; });
  const host = {
    invoke: (command, args) => call({ kind: 'invoke', command: String(command), args: args ?? {} }),
    listen: (event, handler) => {
      const name = String(event);
      let wanted = true;
      if (late) late.then(() => wanted && subscribe(name, handler)); else subscribe(name, handler);
      return () => { wanted = false; listeners.get(name)?.delete(handler); };
    },
    openDialog: (options) => call({ kind: 'dialog', options: options ?? {} }),
    writeClipboard: (text) => call({ kind: 'clipboard', text: String(text) }).then(() => undefined),
    openUrl: (url) => call({ kind: 'open_url', url: String(url) }).then(() => undefined),
    startDragging: () => { post({ kind: 'drag' }).catch(() => {}); },
    onDragDrop: (handler) => { dropHandlers.add(handler); return () => dropHandlers.delete(handler); },
    assetUrl: (path) => %ASSET_BASE% + encodeURIComponent(String(path)),
  };
  const fixed = (value) => ({ value, writable: false, configurable: false });
  Object.defineProperty(window, 'tovikHost', fixed(Object.freeze(host)));
  Object.defineProperty(window, '__tovikDeliver', fixed(deliver));
  Object.defineProperty(window, '__tovikDrop', fixed(drop));
  if (seen) Object.defineProperty(window, '__tovikSeen', fixed(() => JSON.stringify(seen)));
})();
)js";
  std::string script(kScript);
  auto replace = [&script](std::string_view key, std::string_view value) {
    // The loop is needed because a key can occur twice, as %LATE_MS% does. Searching resumes after
    // the inserted value, so a value containing its own key cannot loop forever.
    for (auto at = script.find(key); at != std::string::npos; at = script.find(key, at)) {
      script.replace(at, key.size(), value);
      at += value.size();
    }
  };
  replace("%CHANNEL%", kBridgeChannel);
  replace("%RECORD%", record_events ? "true" : "false");
  replace("%HELD_EVENTS%", std::to_string(kHeldEventLimit));
  replace("%HELD_LENGTH%", std::to_string(kHeldByteLimit));
  // A negative delay becomes 0, which leaves `late` null in the script, so listeners subscribe at
  // once.
  replace("%LATE_MS%", std::to_string(std::max<int64_t>(0, late_listening.count())));
  replace("%ASSET_BASE%",
          script_json(Json(file_address_base ? std::string(*file_address_base)
                                             : fmt::format("{}://localhost/", kAssetScheme))));
  return script;
}

std::string event_script(std::string_view event, std::string_view payload_json) {
  // The payload is JSON text wrapped once more as a string: event "jobs" with [1] gives
  // window.__tovikDeliver("jobs", "[1]");. A malformed payload thus fails in the page's guarded
  // JSON.parse and is dropped, instead of breaking the script.
  return fmt::format("window.__tovikDeliver({}, {});", script_json(Json(std::string(event))),
                     script_json(Json(std::string(payload_json))));
}

std::string drop_script(DropKind kind, const std::vector<std::filesystem::path>& paths, double x,
                        double y) {
  // Indexed by the enum's value, so the order must match that of `DropKind`.
  static constexpr std::string_view kKinds[] = {"enter", "over", "leave", "drop"};
  // The explicit array makes an event without paths carry [] and not null.
  Json event = {
      {"kind", kKinds[static_cast<int>(kind)]}, {"paths", Json::array()}, {"x", x}, {"y", y}};
  for (const auto& path : paths)
    event["paths"].push_back(path.native());
  return fmt::format("window.__tovikDrop({});", script_json(event));
}

std::optional<std::filesystem::path> asset_file(std::string_view uri_path) {
  // Only one slash goes, the one that separates host and path. "/%2Fm%2Fa.png" leaves
  // "%2Fm%2Fa.png", which decodes to "/m/a.png"; "/m/a.png" leaves a relative path and gives none.
  if (uri_path.starts_with('/')) uri_path.remove_prefix(1);
  std::string decoded;
  for (size_t i = 0; i < uri_path.size(); ++i) {
    char c = uri_path[i];
    if (c == '%') {
      // A percent sign needs two characters after it: "%2F" at the end passes, while "%2" is
      // refused before anything past the end is read.
      if (i + 2 >= uri_path.size()) return std::nullopt;
      int high = hex_value(uri_path[i + 1]);
      int low = hex_value(uri_path[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      // Steps over the two digits, so decoded text is not decoded again: "%2541" becomes "%41".
      i += 2;
    }
    // Tested after decoding, so it catches both a raw NUL and "%00". File functions that take C
    // strings would end the path there.
    if (c == '\0') return std::nullopt;
    decoded.push_back(c);
  }
  std::filesystem::path path(decoded);
  if (decoded.empty() || !path.is_absolute()) return std::nullopt;
  // Works on the text alone: "/m/x/../a.png" becomes "/m/a.png". The disk is not consulted, so
  // links are not resolved and the file need not exist.
  return path.lexically_normal();
}

std::string page_address(std::string_view page, std::optional<std::string_view> dev_server) {
  if (dev_server) {
    std::string base(*dev_server);
    // Exactly one slash is added when the base lacks it. With base "b", "index.html?v=2" gives
    // "b/?v=2", keeping its query, and "jobs.html" gives "b/jobs.html".
    if (!base.ends_with('/')) base.push_back('/');
    // The development server serves its index at the root.
    if (page.starts_with("index.html")) page.remove_prefix(std::string_view("index.html").size());
    return base + std::string(page);
  }
  return fmt::format("{}://localhost/{}", kPageScheme, page);
}

}  // namespace tovik
