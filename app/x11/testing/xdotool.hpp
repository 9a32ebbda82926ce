// For the tests under a virtual X server: xdotool, which presses keys and moves the pointer as a
// person would.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/external/program_runner.hpp"

namespace tovik::testing {

// Runs xdotool with `args`; its failure fails the test.
inline void xdotool(const std::vector<std::string>& args) {
  auto run = capture_program("/usr/bin/xdotool", args, std::stop_token());
  ASSERT_TRUE(run) << run.error().text();
  ASSERT_EQ(run->exit, ChildExit{}) << run->stderr_bytes;
}

}  // namespace tovik::testing
