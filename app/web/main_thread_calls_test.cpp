#include "app/web/main_thread_calls.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace tovik {
namespace {

// A main context of the test's own stands for the toolkit's; the test's thread is its main
// thread, which iterates it only where a case says so.
class MainThreadCallsTest : public ::testing::Test {
 protected:
  ~MainThreadCallsTest() override { g_main_context_unref(context); }
  // Waits until a call has reached the context.
  void wait_for_pending() {
    while (!g_main_context_pending(context))
      std::this_thread::yield();
  }
  GMainContext* context = g_main_context_new();
  MainThreadCalls calls{context};
  std::atomic<int> ran = 0;
};

TEST_F(MainThreadCallsTest, AnswersOnTheMainThread) {
  std::optional<int> answer;
  std::thread caller([&] { answer = calls.call<int>([this] { return ++ran * 7; }); });
  wait_for_pending();
  g_main_context_iteration(context, FALSE);
  caller.join();
  EXPECT_EQ(answer, 7);
}

TEST_F(MainThreadCallsTest, AWaitingCallGivesUpWhenTheLoopHasStopped) {
  std::optional<int> answer = 1;
  std::thread caller([&] { answer = calls.call<int>([this] { return ++ran; }); });
  wait_for_pending();
  // The main loop has stopped: nothing iterates the context any more.
  calls.end();
  caller.join();
  EXPECT_EQ(answer, std::nullopt);
  // What was posted is not run later, and lets go of what it held.
  while (g_main_context_iteration(context, FALSE)) {
  }
  EXPECT_EQ(ran.load(), 0);
}

TEST_F(MainThreadCallsTest, ACallAfterTheEndGivesUpAtOnce) {
  calls.end();
  std::optional<int> answer = 1;
  std::thread caller([&] { answer = calls.call<int>([this] { return ++ran; }); });
  caller.join();
  EXPECT_EQ(answer, std::nullopt);
  EXPECT_FALSE(g_main_context_pending(context));
  EXPECT_EQ(ran.load(), 0);
}

}  // namespace
}  // namespace tovik
