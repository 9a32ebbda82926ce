/*
 * Carries the items of a job from the queue to their recorded end. The start functions register
 * the job first, because its id and stop source go into each item's task, and then pass the tasks
 * to spawn_item, which queues them on a semaphore. A permit or a cancellation continues the task
 * in resume_item, which runs the work and writes the end through finish_item. Status, progress and
 * results live in the shared registry and are reached by job id and item index.
 */
#include "app/jobs/job_tasks.hpp"

#include <exception>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/base/paths.hpp"
#include "core/tools/tool_registry.hpp"
#include "core/tools/tool_request_json.hpp"

namespace tovik {
namespace {

// What one item task carries from its start to its end.
struct ItemTask {
  std::shared_ptr<Jobs> jobs;
  std::shared_ptr<CountingSemaphore> semaphore;
  std::stop_source token;
  uint64_t id;
  size_t index;
  // The work, given the item's context.
  std::function<Result<ToolOutcome>(const TaskContext&)> work;
};

// An exception becomes an ordinary failed result, so resume_item still records the end and
// releases the permit; let through, it would skip both.
Result<ToolOutcome> run_contained(const ItemTask& task, const TaskContext& context) {
  try {
    return task.work(context);
  } catch (const std::exception& fault) {
    return fail(CoreError::message(fmt::format("The job stopped unexpectedly: {}", fault.what())));
  } catch (...) {
    return fail(CoreError::message("The job stopped unexpectedly: an unknown fault"));
  }
}

void resume_item(ItemTask& task, bool granted) {
  Jobs& jobs = *task.jobs;
  // Cancelled also when the permit came at the same moment: the work never starts.
  if (task.token.stop_requested()) {
    HandOffRunner::end_item([&] {
      finish_item(jobs, task.id, task.index, fail(CoreError::cancelled()));
      // Without a grant no permit was taken, and a release here would add one that never existed.
      if (granted) task.semaphore->release();
    });
    return;
  }
  // Forced, so that the start is sent even when another event went out a moment ago.
  jobs.update_item(
      task.id, task.index, [](JobItem& item) { item.status = JobStatus::running; }, true);
  const JobsEnvironment& environment = jobs.environment();
  TaskContext context(
      std::make_shared<const OutputSettings>(environment.settings->output()),
      task.token.get_token(),
      std::make_shared<const ProgressFn>(report_item_progress(task.jobs, task.id, task.index)));
  Result<ToolOutcome> result = run_contained(task, context);
  // The next waiting item, which the release hands a permit, runs on this thread.
  HandOffRunner::end_item([&] {
    finish_item(jobs, task.id, task.index, std::move(result));
    task.semaphore->release();
  });
}

void spawn_item(ItemTask task) {
  // Kept for the call: the continuation below holds the semaphore only once it is queued.
  auto semaphore = task.semaphore;
  // Taken out before the call: the task moves into the continuation among the same call's
  // arguments, whose order of evaluation is not fixed.
  std::stop_token token = task.token.get_token();
  semaphore->acquire_async(std::move(token), [task = std::move(task)](bool granted) mutable {
    resume_item(task, granted);
  });
}

// One file gives its own name, such as "clip.mov"; otherwise the count stands in, such as "2
// files" or "0 files".
std::string tool_item_name(const std::vector<std::filesystem::path>& files) {
  if (files.size() == 1) return display_name(files.front());
  return fmt::format("{} files", files.size());
}

}  // namespace

std::string_view tool_title(const ToolRequest& request) {
  const std::string_view id = tool_id(request);
  // The tools are searched before the actions; an id found in neither gives an empty title.
  if (const ToolInfo* tool = find_tool(id)) return tool->job_title;
  if (const ActionInfo* action = find_action(id)) return action->job_title;
  return {};
}

uint64_t start_tool_job(const std::shared_ptr<Jobs>& jobs, ToolRequest request) {
  auto files = request_input_files(request);
  std::optional<std::filesystem::path> source;
  if (!files.empty()) source = files.front();
  auto started = jobs->start_job(std::string(tool_title(request)), std::string(tool_id(request)),
                                 {queued_item(tool_item_name(files), std::move(source))});
  // Moved only now, since the files, title and id above are read from the request. Copies of the
  // work callable share this one request.
  auto shared_request = std::make_shared<const ToolRequest>(std::move(request));
  // A plain pointer is enough: the task holds the registry, which owns the environment, for as
  // long as its work can run.
  const JobsEnvironment* environment = &jobs->environment();
  spawn_item({jobs, jobs->current_semaphore(), started.token, started.id, 0,
              [environment, shared_request](const TaskContext& context) {
                return run_tool_request(*environment, *shared_request, context);
              }});
  return started.id;
}

uint64_t start_convert_job(const std::shared_ptr<Jobs>& jobs,
                           std::vector<std::filesystem::path> files, Format target) {
  std::vector<JobItem> items;
  items.reserve(files.size());
  for (const auto& file : files)
    items.push_back(queued_item(display_name(file), file));
  auto started =
      jobs->start_job(fmt::format("To {}", format_label(target)), "convert", std::move(items));
  std::shared_ptr<ItemWork> work = jobs->environment().work;
  // The items above hold their own copies of the paths, so each path can move into its task. The
  // index ties the task to the job item at the same place.
  for (size_t i = 0; i < files.size(); ++i) {
    spawn_item({jobs, jobs->current_semaphore(), started.token, started.id, i,
                [work, source = std::move(files[i]), target](const TaskContext& context) {
                  return work->convert_file(source, target, context);
                }});
  }
  return started.id;
}

Result<ToolOutcome> run_tool_request(const JobsEnvironment& environment, const ToolRequest& request,
                                     const TaskContext& context) {
  const bool checksum = std::holds_alternative<ToolRequest::Checksum>(request.value);
  Result<ToolOutcome> outcome = environment.work->execute_tool(request, context);
  // The text is passed on without being moved out, because the item still receives it afterwards.
  if (checksum && outcome && outcome->text) {
    (void)environment.host->write_clipboard_text(*outcome->text);
  }
  return outcome;
}

// The result is captured by reference and moved from inside the change, which works because
// update_item calls the change before it returns. For a job already evicted, the change is applied
// to a temporary item and just the status is kept.
void finish_item(Jobs& jobs, uint64_t id, size_t index, Result<ToolOutcome> result) {
  jobs.update_item(
      id, index,
      [&result](JobItem& item) {
        if (result) {
          item.status = JobStatus::done;
          item.progress = 1.0;
          item.outputs = std::move(result->outputs);
          item.text = std::move(result->text);
        } else if (result.error().is_cancelled()) {
          item.status = JobStatus::cancelled;
        } else {
          item.status = JobStatus::failed;
          item.needs_ffmpeg = result.error().is_needs_ffmpeg();
          item.error = error_text(result.error());
        }
      },
      true);
}

// The callable owns a share of the registry, so a context that outlives its item can still report.
ProgressFn report_item_progress(std::shared_ptr<Jobs> jobs, uint64_t id, size_t index) {
  return [jobs = std::move(jobs), id, index](double fraction) {
    jobs->update_item(
        id, index, [fraction](JobItem& item) { item.progress = fraction; }, false);
  };
}

TaskContext standalone_context(const CurrentSettings& settings) {
  return standalone_context(settings.output());
}

}  // namespace tovik
