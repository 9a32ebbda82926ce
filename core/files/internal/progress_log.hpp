// ProgressLog: a TaskContext for tests that records every progress report and can cancel.
//
// `on_report`, when set, runs after each report is recorded (to cancel at a chosen moment).
// `executor`, when set, is the context's executor (else the shared one). Reports must come one at
// a time, as the file tools make them.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include "core/base/task_context.hpp"

namespace tovik::testing {

struct ProgressLog {
  std::vector<double> reports;
  std::stop_source stop;
  std::function<void(ProgressLog&)> on_report;
  std::shared_ptr<Executor> executor;

  TaskContext context() {
    auto fn = std::make_shared<const ProgressFn>([this](double x) {
      reports.push_back(x);
      if (on_report) on_report(*this);
    });
    return TaskContext(std::make_shared<const OutputSettings>(), stop.get_token(), fn, executor);
  }
};

}  // namespace tovik::testing
