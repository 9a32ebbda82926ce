// The page's side of the bridge, run in JavaScriptCore without a web view: what the page's
// listeners hear of the events the program sends, whenever they start listening.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include "app/pages/bridge_messages.hpp"
#include "app/pages/page_event_gate.hpp"

namespace tovik {
namespace {

// A page with the bridge installed; each `run` is one task of the page, its promise jobs done
// before the next.
class Page {
 public:
  explicit Page(bool record_events = false) : context_(jsc_context_new()) {
    run(R"js(
      globalThis.window = globalThis;
      window.webkit = { messageHandlers: { tovik: {
        postMessage: () => Promise.resolve('{"ok":true,"value":null}') } } };
      globalThis.heard = [];
      globalThis.on = (event) =>
        window.tovikHost.listen(event, (payload) => heard.push(event + ' ' + JSON.stringify(payload)));
    )js");
    run(bridge_script(record_events, std::nullopt));
  }
  ~Page() { g_object_unref(context_); }

  std::string run(const std::string& script) {
    JSCValue* value = jsc_context_evaluate(context_, script.c_str(), -1);
    std::string text;
    if (JSCException* exception = jsc_context_get_exception(context_)) {
      ADD_FAILURE() << jsc_exception_get_message(exception) << " in " << script.substr(0, 200);
      jsc_context_clear_exception(context_);
    } else if (char* answer = jsc_value_to_string(value)) {
      text = answer;
      g_free(answer);
    }
    g_object_unref(value);
    return text;
  }

  void send(std::string_view event, std::string_view payload) { run(event_script(event, payload)); }

  std::vector<std::string> heard() {
    std::vector<std::string> list;
    auto all = nlohmann::json::parse(run("JSON.stringify(heard)"));
    for (const auto& entry : all)
      list.push_back(entry.get<std::string>());
    return list;
  }

 private:
  JSCContext* context_;
};

// One task of the page: an event sent by the program, or a script of the page's own.
struct Task {
  std::string event;
  std::string payload;
  std::string script = {};
};

Task page(std::string script) {
  return {"", "", std::move(script)};
}

TEST(BridgeScriptTest, ListenersHearEveryEventInTheOrderSent) {
  struct {
    const char* name;
    std::vector<Task> tasks;
    std::vector<std::string> heard;
  } cases[] = {
      {"an event with a listener", {page("on('jobs')"), {"jobs", "[]"}}, {"jobs []"}},
      {"events before the page listens",
       {{"add-files", R"(["/a.png"])"}, {"add-files", R"(["/b.png"])"}, page("on('add-files')")},
       {R"(add-files ["/a.png"])", R"(add-files ["/b.png"])"}},
      {"kept events before later ones",
       {{"jobs", "[1]"}, page("on('jobs')"), {"jobs", "[2]"}},
       {"jobs [1]", "jobs [2]"}},
      // The wheel shown, hidden and shown again before its view listened: it ends up shown.
      {"several events subscribed to at once",
       {{"wheel", "1"},
        {"wheel-hide", "null"},
        {"wheel", "2"},
        page("on('wheel'); on('wheel-hide')")},
       {"wheel 1", "wheel-hide null", "wheel 2"}},
      {"an event nobody listens to does not hold the others back",
       {{"settings", "{}"},
        {"jobs", "[]"},
        page("on('jobs')"),
        {"jobs", "[3]"},
        page("on('settings')")},
       {"jobs []", "jobs [3]", "settings {}"}},
      {"a listener that left before the event came",
       {page("on('navigate')(); on('jobs')"), {"navigate", R"("settings")"}, {"jobs", "[]"}},
       {"jobs []"}},
      {"a payload that is not JSON", {{"jobs", "[oops"}, page("on('jobs')")}, {}},
  };
  for (const auto& c : cases) {
    Page tab;
    for (const Task& task : c.tasks) {
      if (task.script.empty()) {
        tab.send(task.event, task.payload);
      } else {
        tab.run(task.script);
      }
    }
    EXPECT_EQ(tab.heard(), c.heard) << c.name;
  }
}

// A page that never listens keeps only the newest events.
TEST(BridgeScriptTest, KeepsABoundedNumberOfEventsForAPageThatIsNotListening) {
  Page tab;
  const size_t sent = kHeldEventLimit + 5;
  for (size_t i = 0; i < sent; ++i)
    tab.send("add-files", std::to_string(i));
  tab.run("on('add-files')");
  std::vector<std::string> heard = tab.heard();
  ASSERT_EQ(heard.size(), kHeldEventLimit);
  EXPECT_EQ(heard.front(), "add-files 5");
  EXPECT_EQ(heard.back(), "add-files " + std::to_string(sent - 1));

  // Past the size bound the oldest go, but the newest stays however large it is.
  Page busy;
  busy.send("settings", "1");
  busy.send("settings", "\"" + std::string(kHeldByteLimit, 'x') + "\"");
  busy.run("on('settings')");
  heard = busy.heard();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard.front().size(), std::string("settings \"\"").size() + kHeldByteLimit);
}

// The test build's record of what the listeners were handed: events still kept are not in it.
TEST(BridgeScriptTest, RecordsOnlyWhatListenersWereHanded) {
  Page tab(true);
  tab.send("jobs", "[]");
  tab.send("add-files", R"(["/a.png"])");
  tab.run("on('add-files')");
  EXPECT_EQ(nlohmann::json::parse(tab.run("window.__tovikSeen()")),
            nlohmann::json::parse(R"([{"event":"add-files","payload":["/a.png"]}])"));
}

}  // namespace
}  // namespace tovik
