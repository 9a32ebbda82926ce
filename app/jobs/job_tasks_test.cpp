/*
 * Drives conversion and tool jobs through the real registry, semaphore and thread pool, with the
 * host, the work and the clock faked. A test starts a job, waits until the fake work has reached a
 * known point, then lets items end, cancels them or changes settings. Results are read from
 * snapshots of the registry and from the payloads the fake host collected. Waiting for the pool to
 * be idle comes before checks on final states and free permits, since an item's task ends on
 * another thread.
 */
#include "app/jobs/job_tasks.hpp"

#include <stdexcept>
#include <utility>
#include <variant>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing/fake_host.hpp"
#include "app/jobs/testing/fake_job_clock.hpp"
#include "app/jobs/testing/fake_work.hpp"
#include "app/jobs/testing/job_list_replica.hpp"
#include "app/sync/pool_runner.hpp"

namespace tovik {
namespace {

using Json = nlohmann::json;
using testing::FakeHost;
using testing::FakeJobClock;
using testing::FakeWork;
namespace fs = std::filesystem;

// Real threads: the item tasks run on a pool, and the fake work holds each item until the test
// lets it end. Every test ends with no item open, so the pool's threads are idle when it goes.
struct Rig {
  explicit Rig(uint64_t parallel) {
    host->add_window("main");
    jobs = create_jobs({host, settings, &pool, work, clock}, parallel);
  }
  ~Rig() {
    wait_idle();
    // A kept context holds a progress callable, which holds the jobs, whose environment holds the
    // work. Dropping the contexts breaks this ring, which would otherwise keep all of them alive.
    work->forget_contexts();
  }

  // Waits until every item task has ended, its last event sent and its permit given back.
  void wait_idle() { pool.wait_idle(); }
  Job job(uint64_t id) const {
    for (const auto& j : jobs->snapshot_jobs())
      if (j.id == id) return j;
    // This records a failure without leaving the function, so a job must still be returned.
    ADD_FAILURE() << "no job " << id;
    return {};
  }

  // Declared first and so destroyed last: the jobs are given a plain pointer to the pool.
  PoolRunner pool;
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  std::shared_ptr<CurrentSettings> settings = std::make_shared<CurrentSettings>(default_settings());
  std::shared_ptr<FakeWork> work = std::make_shared<FakeWork>();
  std::shared_ptr<FakeJobClock> clock = std::make_shared<FakeJobClock>();
  std::shared_ptr<Jobs> jobs;
};

// The paths are only names under "/in"; no such files are created, as the fake work stands in for
// the conversion.
std::vector<fs::path> files(std::initializer_list<const char*> names) {
  std::vector<fs::path> paths;
  for (const char* name : names)
    paths.push_back(fs::path("/in") / name);
  return paths;
}

TEST(JobTasksTest, ParallelTwoRunsTwoItemsAndARaisedLimitAppliesToLaterJobs) {
  Rig rig(2);
  auto first =
      start_convert_job(rig.jobs, files({"a.jpg", "b.jpg", "c.jpg", "d.jpg"}), Format::png);
  rig.work->wait_running(2);
  // The semaphore is replaced, not resized: c and d go on waiting for the old one with its two
  // permits, while e to h are queued on a new one with four.
  rig.jobs->set_parallel(4);
  auto second =
      start_convert_job(rig.jobs, files({"e.jpg", "f.jpg", "g.jpg", "h.jpg"}), Format::png);
  // Both limits are in force: two of the first job's items beside all four of the second's.
  rig.work->wait_running(6);
  EXPECT_EQ(rig.work->most_running(), 6u);
  for (const char* name : {"e.jpg", "f.jpg", "g.jpg", "h.jpg"})
    rig.work->finish(name);
  // The four newer permits are free again, yet a and b alone are left running, because c and d
  // wait on the other semaphore.
  rig.work->wait_running(2);
  rig.work->finish("a.jpg");
  rig.work->finish("b.jpg");
  // Eight starts are the four of each job, so c and d have both begun by now.
  rig.work->wait_started(8);
  // The first job's last two items still share its old two permits.
  EXPECT_LE(rig.work->running(), 2u);
  rig.work->finish("c.jpg");
  rig.work->finish("d.jpg");
  rig.wait_idle();
  for (uint64_t id : {first, second}) {
    for (const auto& item : rig.job(id).items)
      EXPECT_EQ(item.status, JobStatus::done) << item.name;
  }
}

TEST(JobTasksTest, WithParallelOneEachEndIsSentBeforeTheNextItemRuns) {
  Rig rig(1);
  // Ungated work ends by itself, so no item needs a call to finish.
  rig.work->set_gated(false);
  auto id = start_convert_job(rig.jobs, files({"a.txt", "b.txt", "c.txt"}), Format::pdf);
  rig.wait_idle();
  EXPECT_EQ(rig.work->started(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(rig.work->most_running(), 1u);
  // Each list sent after the start shows exactly one change, and in this order: every end is
  // sent before the next item is marked running.
  std::vector<std::string> changes;
  // Items are registered as queued, so the list sent at the start differs in nothing and adds no
  // entry.
  std::vector<std::string> previous(3, "queued");
  // An event may carry only what changed since the one before, so the whole lists are rebuilt
  // before statuses are compared.
  for (const Json& list : testing::replayed_lists(rig.host->payloads("jobs"))) {
    Json items = list[0]["items"];
    std::string change;
    for (size_t i = 0; i < 3; ++i) {
      std::string status = items[i]["status"];
      // Two changes in one list would join into a single entry such as "0 done;1 running;" and
      // fail the comparison below.
      if (status != previous[i]) change += std::to_string(i) + " " + status + ";";
      previous[i] = status;
    }
    if (!change.empty()) changes.push_back(change);
  }
  EXPECT_EQ(changes, (std::vector<std::string>{"0 running;", "0 done;", "1 running;", "1 done;",
                                               "2 running;", "2 done;"}));
  Job job = rig.job(id);
  EXPECT_EQ(job.title, "To PDF");
  EXPECT_EQ(job.kind, "convert");
  EXPECT_EQ(job.items[2].outputs, std::vector<fs::path>{"/out/c.txt"});
  EXPECT_EQ(job.items[2].progress, 1.0);
  EXPECT_TRUE(job.finished);
}

TEST(JobTasksTest, CancellingQueuedItemsEndsThemWithoutWork) {
  Rig rig(1);
  // This item takes the only permit and keeps it, so x, y and z can do nothing but wait.
  auto blocker = start_convert_job(rig.jobs, files({"busy.png"}), Format::jpg);
  rig.work->wait_running(1);
  auto queued = start_convert_job(rig.jobs, files({"x.png", "y.png", "z.png"}), Format::jpg);
  rig.jobs->cancel_jobs(queued);
  // Waiting for an idle pool would hang here, as busy.png still occupies a thread. The finish time
  // is set together with the last open item's end, so once it is there all three have ended.
  while (rig.job(queued).finished == std::nullopt)
    std::this_thread::yield();
  for (const auto& item : rig.job(queued).items) {
    EXPECT_EQ(item.status, JobStatus::cancelled) << item.name;
    // A cancelled end does not touch the progress, which is still that of an item never started.
    EXPECT_EQ(item.progress, 0.0);
    EXPECT_FALSE(item.error);
  }
  EXPECT_EQ(rig.work->started(), std::vector<std::string>{"busy.png"});
  rig.work->finish("busy.png");
  rig.wait_idle();
  EXPECT_EQ(rig.job(blocker).items[0].status, JobStatus::done);
  // The three cancelled items were never granted a permit. Had each given one back, the count
  // would be 4 instead of 1.
  EXPECT_EQ(rig.jobs->current_semaphore()->available(), 1u);
}

TEST(JobTasksTest, CancellingARunningItemWhoseWorkChecksTheToken) {
  Rig rig(2);
  auto id = start_convert_job(rig.jobs, files({"long.mp4"}), Format::webm);
  rig.work->wait_running(1);
  rig.jobs->cancel_jobs(std::nullopt);
  // No call to finish was made, so the gated work can only have ended because it saw its token.
  rig.wait_idle();
  JobItem item = rig.job(id).items[0];
  EXPECT_EQ(item.status, JobStatus::cancelled);
  EXPECT_FALSE(item.error);
  EXPECT_TRUE(rig.work->context_of("long.mp4").cancelled());
}

TEST(JobTasksTest, EveryWayAnItemEnds) {
  struct {
    const char* file;
    // A callable instead of a stored result, since the last two cases throw.
    std::function<Result<ToolOutcome>()> outcome;
    JobStatus status;
    std::optional<std::string> error;
    bool needs_ffmpeg;
  } cases[] = {
      {"ok.png",
       [] {
         return Result<ToolOutcome>(ToolOutcome{{"/o/1", "/o/2"}, std::nullopt});
       },
       JobStatus::done, std::nullopt, false},
      {"bad.png",
       [] { return Result<ToolOutcome>(fail(CoreError::message("The PNG file is damaged."))); },
       JobStatus::failed, "The PNG file is damaged.", false},
      {"song.wav", [] { return Result<ToolOutcome>(fail(CoreError::needs_ffmpeg())); },
       JobStatus::failed, error_text(CoreError::needs_ffmpeg()), true},
      {"stop.png", [] { return Result<ToolOutcome>(fail(CoreError::cancelled())); },
       JobStatus::cancelled, std::nullopt, false},
      {"fault.png", []() -> Result<ToolOutcome> { throw std::runtime_error("vector too long"); },
       JobStatus::failed, "The job stopped unexpectedly: vector too long", false},
      {"odd.png", []() -> Result<ToolOutcome> { throw 7; }, JobStatus::failed,
       "The job stopped unexpectedly: an unknown fault", false},
  };
  Rig rig(2);
  rig.work->set_gated(false);
  // Called on the pool's threads. The table is declared before the rig and so outlives them, which
  // makes the capture by reference valid.
  rig.work->set_outcome([&](const std::string& name, const TaskContext&) {
    for (const auto& c : cases)
      if (name == c.file) return c.outcome();
    // A name missing from the table would show up as a failed item with this error.
    return Result<ToolOutcome>(fail(CoreError::message("unexpected")));
  });
  std::vector<fs::path> all;
  for (const auto& c : cases)
    all.push_back(fs::path("/in") / c.file);
  auto id = start_convert_job(rig.jobs, all, Format::jpg);
  rig.wait_idle();
  Job job = rig.job(id);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const JobItem& item = job.items[i];
    EXPECT_EQ(item.status, cases[i].status) << item.name;
    EXPECT_EQ(item.error, cases[i].error) << item.name;
    EXPECT_EQ(item.needs_ffmpeg, cases[i].needs_ffmpeg) << item.name;
    // Only the first case returns outputs, so for every other index the list must be empty.
    EXPECT_EQ(item.outputs.empty(), i != 0) << item.name;
  }
  // Every permit came back, the faulted items' included.
  EXPECT_EQ(rig.jobs->current_semaphore()->available(), 2u);
}

TEST(JobTasksTest, ToolJobNamesTitlesAndKinds) {
  struct {
    ToolRequest request;
    const char* name;
    // The first input file, even where the name only counts the files; a request without files has
    // no source.
    std::optional<fs::path> source;
    const char* title;
    const char* kind;
  } cases[] = {
      {{ToolRequest::ImagesToPdf{files({"a.png", "b.png"})}},
       "2 files",
       "/in/a.png",
       "Pictures to PDF",
       "imagesToPdf"},
      {{ToolRequest::CropVideo{"/in/clip.mov"}},
       "clip.mov",
       "/in/clip.mov",
       "Crop video",
       "cropVideo"},
      {{ToolRequest::Zip{}}, "0 files", std::nullopt, "Zip", "zip"},
  };
  Rig rig(2);
  rig.work->set_gated(false);
  for (const auto& c : cases) {
    // The request is copied from the table, and start_tool_job then moves from its own copy.
    auto id = start_tool_job(rig.jobs, c.request);
    rig.wait_idle();
    Job job = rig.job(id);
    EXPECT_EQ(job.title, c.title);
    EXPECT_EQ(job.kind, c.kind);
    ASSERT_EQ(job.items.size(), 1u);
    EXPECT_EQ(job.items[0].name, c.name);
    EXPECT_EQ(job.items[0].source, c.source);
    EXPECT_EQ(job.items[0].status, JobStatus::done);
  }
}

TEST(JobTasksTest, EveryToolHasATitle) {
  EXPECT_EQ(tool_title({ToolRequest::Compress{}}), "Compress");
  EXPECT_EQ(tool_title({ToolRequest::Normalize{}}), "Normalise");
  EXPECT_EQ(tool_title({ToolRequest::PagesPdf{}}), "Arrange pages");
  EXPECT_EQ(tool_title({ToolRequest::Checksum{}}), "Checksum");
  // A request kind whose row has no title would start a job with an empty name.
  const auto one_of_each = []<size_t... I>(std::index_sequence<I...>) {
    return std::vector<ToolRequest>{{decltype(ToolRequest::value)(std::in_place_index<I>)}...};
  }
  (std::make_index_sequence<std::variant_size_v<decltype(ToolRequest::value)>>());
  for (const ToolRequest& request : one_of_each)
    EXPECT_FALSE(tool_title(request).empty()) << request.value.index();
}

TEST(JobTasksTest, AChecksumPutsItsTextOnTheClipboardAndAFailingClipboardChangesNothing) {
  for (bool refuse : {false, true}) {
    // A new rig for each round, so that the text written in the first cannot be found on the
    // clipboard in the second.
    Rig rig(2);
    rig.work->set_gated(false);
    rig.work->set_outcome([](const std::string&, const TaskContext&) {
      return Result<ToolOutcome>(ToolOutcome{{}, "e3b0  a.txt"});
    });
    if (refuse) rig.host->refuse_clipboard("The clipboard is busy.");
    auto id = start_tool_job(rig.jobs, {ToolRequest::Checksum{files({"a.txt"})}});
    rig.wait_idle();
    JobItem item = rig.job(id).items[0];
    EXPECT_EQ(item.status, JobStatus::done);
    EXPECT_EQ(item.text, "e3b0  a.txt");
    // A refused write leaves the clipboard empty, while the item above is done and has its text in
    // both rounds.
    EXPECT_EQ(rig.host->clipboard(),
              refuse ? std::nullopt : std::optional<std::string>("e3b0  a.txt"));
  }
}

TEST(JobTasksTest, OnlyAChecksumWritesTheClipboard) {
  Rig rig(2);
  rig.work->set_gated(false);
  rig.work->set_outcome([](const std::string&, const TaskContext&) {
    // The outcome does carry a text, so it is the kind of request alone that keeps it off the
    // clipboard.
    return Result<ToolOutcome>(ToolOutcome{{}, "text"});
  });
  start_tool_job(rig.jobs, {ToolRequest::Duplicate{files({"a.txt"})}});
  rig.wait_idle();
  EXPECT_FALSE(rig.host->clipboard());
}

TEST(JobTasksTest, ItemsTakeTheOutputSettingsWhenTheyStartWorking) {
  Rig rig(1);
  auto id = start_convert_job(rig.jobs, files({"a.jpg", "b.jpg"}), Format::webp);
  rig.work->wait_running(1);
  // Changed while a.jpg works and b.jpg still waits for the only permit.
  AppSettings changed = default_settings();
  changed.output.quality = 40;
  rig.settings->exchange(changed);
  rig.work->finish("a.jpg");
  // b.jpg cannot start before a.jpg gives its permit back, so its context is built after the
  // exchange. The context of a.jpg keeps its earlier copy with the default quality of 85.
  rig.work->wait_started(2);
  EXPECT_EQ(rig.work->context_of("a.jpg").settings().quality, 85);
  EXPECT_EQ(rig.work->context_of("b.jpg").settings().quality, 40);
  rig.work->finish("b.jpg");
  rig.wait_idle();
  EXPECT_EQ(rig.job(id).items[1].status, JobStatus::done);
}

TEST(JobTasksTest, ProgressIsStoredAsReportedAndThinnedOnTheClock) {
  Rig rig(1);
  auto id = start_convert_job(rig.jobs, files({"a.mkv"}), Format::mp4);
  rig.work->wait_running(1);
  TaskContext context = rig.work->context_of("a.mkv");
  // The count is steady at this point: the forced "running" event is delivered before the work
  // begins, and nothing else reports until the test does.
  size_t before = rig.host->payloads("jobs").size();
  context.progress(0.3);  // within 90 ms of the forced "running" event: stored, not sent
  EXPECT_EQ(rig.job(id).items[0].progress, 0.3);
  EXPECT_EQ(rig.host->payloads("jobs").size(), before);
  // Only a gap shorter than the spacing is refused, so exactly 90 ms is enough for the next event.
  rig.clock->advance(std::chrono::milliseconds(90));
  // The range starts at 0.5 and is 0.5 wide, so half of it is 0.5 + 0.5 * 0.5 = 0.75.
  with_progress_range(context, 0.5, 0.5).progress(0.5);
  EXPECT_EQ(rig.job(id).items[0].progress, 0.75);
  EXPECT_EQ(rig.host->payloads("jobs").size(), before + 1);
  // Needed before the rig goes, whose destructor waits for this item to end.
  rig.work->finish("a.mkv");
}

TEST(JobTasksTest, AnEvictedJobsItemStillRunsAndEnds) {
  Rig rig(2);
  auto id = start_convert_job(rig.jobs, files({"old.png"}), Format::jpg);
  rig.work->wait_running(1);
  // New jobs go in at the front. The sixtieth filler makes 61 jobs, one over the limit, and the
  // oldest is dropped from the back although its item is still working.
  for (int i = 0; i < 60; ++i)
    rig.jobs->start_job("filler", "zip", {});
  rig.jobs->cancel_jobs(id);  // no longer reachable
  rig.work->finish("old.png");
  // The item's end finds no job; the pool's thread comes back all the same.
  rig.wait_idle();
  // An item holds its semaphore itself, so its permit returns even though the job has left the
  // history.
  EXPECT_EQ(rig.jobs->current_semaphore()->available(), 2u);
  EXPECT_EQ(rig.jobs->snapshot_jobs().size(), 60u);
  // The cancel by id above found no token for the evicted job and so stopped nothing.
  EXPECT_FALSE(rig.work->context_of("old.png").cancelled());
}

// The work here only ends once its token is cancelled, so the wait below ends only because the
// quit reached the item its job's eviction left running.
TEST(JobTasksTest, AQuitEndsAnItemWhoseJobWasEvictedWhileItRuns) {
  Rig rig(2);
  auto id = start_convert_job(rig.jobs, files({"long.mkv"}), Format::mp4);
  rig.work->wait_running(1);
  // The fillers have no items, so whatever is open from here on belongs to the evicted job.
  for (int i = 0; i < 60; ++i)
    rig.jobs->start_job("filler", "zip", {});
  rig.jobs->cancel_jobs(id);
  EXPECT_FALSE(rig.work->context_of("long.mkv").cancelled());
  // Evicted jobs with open items are counted as well, although the snapshot no longer lists them.
  EXPECT_TRUE(rig.jobs->has_open_items());

  // Without an id the stop goes to the listed jobs and to the evicted ones whose items still work.
  rig.jobs->cancel_jobs(std::nullopt);
  const bool reached = rig.work->context_of("long.mkv").cancelled();
  // Ended by hand when the quit missed it, so that the failure is reported, not a hang.
  if (!reached) rig.work->finish("long.mkv");
  // A failed assertion leaves the test at once and the rig's destructor then waits for the item,
  // so the item must have been released before this line.
  ASSERT_TRUE(reached);
  rig.wait_idle();
  EXPECT_EQ(rig.work->running(), 0u);
  // The end of its last open item removes the record kept for the evicted job.
  EXPECT_FALSE(rig.jobs->has_open_items());
  EXPECT_EQ(rig.jobs->current_semaphore()->available(), 2u);
}

TEST(JobTasksTest, StandaloneContextCarriesTheCurrentOutputSettingsAndNeverCancels) {
  AppSettings s = default_settings();
  s.output.squeeze = Squeeze::strong;
  CurrentSettings settings(s);
  TaskContext context = standalone_context(settings);
  EXPECT_EQ(context.settings().squeeze, Squeeze::strong);
  // The token has no stop source behind it, so no later request can reach it.
  EXPECT_FALSE(context.token().stop_possible());
  // Reporting must work even though nothing receives the fraction.
  context.progress(0.5);
}

}  // namespace
}  // namespace tovik
