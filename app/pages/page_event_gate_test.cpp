#include "app/pages/page_event_gate.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovik {
namespace {

// One step of a page's life: an event sent (and whether it passes at once), or a load's start or
// end (with the events handed over then).
struct Step {
  enum Kind { Send, Loading, Loaded } kind;
  std::string event;
  bool passes = false;
  std::vector<std::string> handed = {};
};

Step send(std::string event, bool passes) {
  return {Step::Send, std::move(event), passes};
}
Step loaded(std::vector<std::string> handed) {
  return {Step::Loaded, "", false, std::move(handed)};
}
const Step kLoading{Step::Loading, ""};

TEST(PageEventGateTest, KeepsEventsInOrderUntilThePageHasLoaded) {
  struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"sent before the first load",
       {send("a", false), send("b", false), loaded({"a", "b"}), send("c", true)}},
      {"nothing sent before the load", {loaded({}), send("a", true)}},
      {"a new document loading in its place",
       {loaded({}), send("a", true), kLoading, send("b", false), send("c", false),
        loaded({"b", "c"}), send("d", true)}},
      {"handed over once only", {send("a", false), loaded({"a"}), kLoading, loaded({})}},
  };
  for (const auto& c : cases) {
    PageEventGate gate;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.kind == Step::Send) {
        auto now = gate.send(step.event);
        EXPECT_EQ(now.has_value(), step.passes) << c.name << ", step " << i;
        if (now) {
          EXPECT_EQ(*now, step.event) << c.name << ", step " << i;
        }
      } else if (step.kind == Step::Loading) {
        gate.page_loading();
      } else {
        EXPECT_EQ(gate.page_loaded(), step.handed) << c.name << ", step " << i;
      }
    }
  }
}

std::vector<size_t> indexes(size_t from, size_t to) {
  std::vector<size_t> list;
  for (size_t i = from; i < to; ++i)
    list.push_back(i);
  return list;
}

// A page that never loads holds a bounded queue: the newest events stay, in order.
TEST(PageEventGateTest, HoldsABoundedQueueOfTheNewestEvents) {
  const size_t mib = size_t{1} << 20;
  struct {
    const char* name;
    std::vector<size_t> sizes;  // of the events sent, in order
    std::vector<size_t> kept;   // their indexes, as handed over at the load
  } cases[] = {
      {"at the count limit", std::vector<size_t>(kHeldEventLimit, 10), indexes(0, kHeldEventLimit)},
      {"past the count limit", std::vector<size_t>(kHeldEventLimit + 6, 10),
       indexes(6, kHeldEventLimit + 6)},
      {"at the byte limit", {2 * mib, mib, mib}, {0, 1, 2}},
      {"past the byte limit", {2 * mib, mib, mib, 1}, {1, 2, 3}},
      {"one event larger than the limit", {10, 5 * mib}, {1}},
      {"a small event after a large one", {5 * mib, 10}, {1}},
  };
  for (const auto& c : cases) {
    PageEventGate gate;
    std::vector<std::string> sent;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      // Each script names its index at its start, so the handed-over ones can be told apart.
      std::string script = std::to_string(i) + ";";
      script.resize(std::max(c.sizes[i], script.size()), ' ');
      sent.push_back(script);
      EXPECT_FALSE(gate.send(script).has_value()) << c.name;
    }
    std::vector<std::string> wanted;
    for (size_t i : c.kept)
      wanted.push_back(sent[i]);
    EXPECT_EQ(gate.held_count(), wanted.size()) << c.name;
    EXPECT_EQ(gate.page_loaded(), wanted) << c.name;
  }
}

}  // namespace
}  // namespace tovik
