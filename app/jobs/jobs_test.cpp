/*
 * Drives the job registry through its public calls and judges it by its snapshots, by the stop
 * tokens its starts return and by the "jobs" payloads the fake host recorded. A test usually
 * builds a Registry, starts jobs with queued items, moves the items on with set_status and
 * compares the outcome. Payloads may hold changes instead of a list, so they are replayed into
 * lists before being compared as such. In a Registry, time moves when the test advances the fake
 * clock, and posted work waits until the test runs it. The last test uses a thread pool and the
 * system clock instead, to race starts against clears.
 */
#include "app/jobs/jobs.hpp"

#include <latch>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing/fake_host.hpp"
#include "app/jobs/testing/fake_job_clock.hpp"
#include "app/jobs/testing/fake_work.hpp"
#include "app/jobs/testing/job_list_replica.hpp"
#include "app/sync/pool_runner.hpp"
#include "app/sync/testing/manual_runner.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using testing::FakeHost;
using testing::FakeJobClock;
using testing::FakeWork;
using testing::ManualRunner;

// A registry over fakes; tasks posted to the runner run only when the test says so.
struct Registry {
  // The default member initializers have run before this body, so the host, settings and clock
  // already exist when they are shared with the registry. The address of `runner` is handed over
  // too, so a Registry must stay where it was built.
  explicit Registry(uint64_t parallel = 2) {
    host->add_window("main");
    jobs = create_jobs({host, settings, &runner, std::make_shared<FakeWork>(), clock}, parallel);
  }

  // The list a page that took every event holds after each of them.
  std::vector<Json> sent_lists() const { return testing::replayed_lists(host->payloads("jobs")); }
  // Counts every event since the host was made, so tests take the count before a step and compare
  // the difference.
  size_t sent() const { return host->payloads("jobs").size(); }

  // Declared first so that it is destroyed last: the registry keeps a plain pointer to it, and the
  // runner must outlive the registry.
  ManualRunner runner;
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  std::shared_ptr<CurrentSettings> settings = std::make_shared<CurrentSettings>(default_settings());
  std::shared_ptr<FakeJobClock> clock = std::make_shared<FakeJobClock>();
  std::shared_ptr<Jobs> jobs;
};

// Item i is named "f" plus i with the path "/f" plus i, so queued(2) gives f0 and f1. A count of 0
// gives a job without items, which has nothing open from the start.
std::vector<JobItem> queued(size_t count) {
  std::vector<JobItem> items;
  for (size_t i = 0; i < count; ++i)
    items.push_back(queued_item("f" + std::to_string(i), "/f" + std::to_string(i)));
  return items;
}

// The request is forced, so each call adds one event even when the clock has not moved, unless the
// list cannot be written or another thread is sending.
void set_status(Jobs& jobs, uint64_t id, size_t index, JobStatus status) {
  jobs.update_item(
      id, index, [status](JobItem& item) { item.status = status; }, true);
}

// Jobs without items have nothing open, so the clear removes both. The third start still gets 3,
// because ids come from a counter and not from the size of the history.
TEST(JobsTest, IdsStartAtOneAndAreNeverReused) {
  Registry r;
  EXPECT_EQ(r.jobs->start_job("A", "convert", {}).id, 1u);
  EXPECT_EQ(r.jobs->start_job("B", "zip", {}).id, 2u);
  r.jobs->clear_finished_jobs();
  EXPECT_TRUE(r.jobs->snapshot_jobs().empty());
  EXPECT_EQ(r.jobs->start_job("C", "zip", {}).id, 3u);
}

// The first event is a whole list and the second only adds job 2, so the two-job list checked here
// exists only after replaying both.
TEST(JobsTest, StartRegistersQueuedItemsNewestFirstAndSendsTheList) {
  Registry r;
  r.jobs->start_job("To PNG", "convert", queued(2));
  r.clock->advance(5ms);
  r.jobs->start_job("Zip", "zip", queued(1));
  auto lists = r.sent_lists();
  ASSERT_EQ(lists.size(), 2u);
  const Json& last = lists.back();
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0]["id"], 2);
  EXPECT_EQ(last[0]["title"], "Zip");
  EXPECT_EQ(last[1]["items"].size(), 2u);
  EXPECT_EQ(last[1]["items"][1]["status"], "queued");
  // The clock moved 5 ms between the two starts and not since, so the older job's start lies
  // exactly 5 ms before the present wall time.
  EXPECT_EQ(last[1]["started"], r.clock->wall_millis() - 5);
  EXPECT_EQ(last[0]["started"], r.clock->wall_millis());
  EXPECT_TRUE(last[0]["finished"].is_null());
}

TEST(JobsTest, TheIslandIsShownOnlyWhenTheSettingIsOnAndTheWindowExists) {
  struct {
    bool setting;
    bool window;
    int placements;
  } cases[] = {{true, true, 1}, {false, true, 0}, {true, false, 0}};
  // A fresh registry for each case keeps windows and placements from one case out of the next.
  for (const auto& c : cases) {
    Registry r;
    AppSettings s = default_settings();
    s.island = c.setting;
    // The setting must be in place before start_job, which is where the registry decides about the
    // island.
    r.settings->exchange(s);
    if (c.window) r.host->add_window("island");
    r.jobs->start_job("Zip", "zip", {});
    // start_job only posts the placement to the host, so the count is still 0 even when both
    // conditions hold; run_posted then carries it out.
    EXPECT_EQ(r.host->island_placements(), 0) << "placed on the main thread only";
    r.host->run_posted();
    EXPECT_EQ(r.host->island_placements(), c.placements) << c.setting << c.window;
  }
}

// The first job gets id 1 and the sixty after it 2 to 61. The limit of 60 then leaves 61 at the
// front and 2 at the back.
TEST(JobsTest, TheSixtyFirstJobEvictsTheOldestWhoseTokenNoLongerCancels) {
  Registry r;
  auto first = r.jobs->start_job("first", "zip", queued(1));
  std::vector<std::stop_source> others;
  for (int i = 0; i < 60; ++i)
    others.push_back(r.jobs->start_job("next", "zip", queued(1)).token);
  auto jobs = r.jobs->snapshot_jobs();
  ASSERT_EQ(jobs.size(), 60u);
  EXPECT_EQ(jobs.front().id, 61u);
  EXPECT_EQ(jobs.back().id, 2u);

  r.jobs->cancel_jobs(first.id);
  EXPECT_FALSE(first.token.stop_requested());
  // The evicted job's later updates find nothing, and still send.
  size_t before = r.sent();
  set_status(*r.jobs, first.id, 0, JobStatus::done);
  // An update of an evicted job leaves the listed jobs alone, but a forced request sends whether
  // or not there is something new to carry.
  EXPECT_EQ(r.sent(), before + 1);
  EXPECT_EQ(r.jobs->snapshot_jobs(), jobs);

  // The evicted job's only item was set to done above, so its token is no longer kept even for a
  // cancel of everything. Compare the next test, where the evicted job is still open at this
  // point.
  r.jobs->cancel_jobs(std::nullopt);
  EXPECT_FALSE(first.token.stop_requested());
  for (const auto& token : others)
    EXPECT_TRUE(token.stop_requested());
}

// A job pushed out of the list while it works can no longer be cancelled by id, but a quit still
// ends it, and until its last item ends the program has work open.
TEST(JobsTest, AnEvictedJobStillWorkingIsEndedByAQuitAndCountsAsOpen) {
  Registry r;
  auto first = r.jobs->start_job("first", "convert", queued(2));
  set_status(*r.jobs, first.id, 0, JobStatus::running);
  for (int i = 0; i < 60; ++i) {
    auto next = r.jobs->start_job("next", "zip", queued(1));
    // Each newer job ends at once, so after the loop the only open items are the two of evicted
    // job 1, and has_open_items can be true through them alone.
    set_status(*r.jobs, next.id, 0, JobStatus::done);
  }
  ASSERT_EQ(r.jobs->snapshot_jobs().back().id, 2u);
  EXPECT_TRUE(r.jobs->has_open_items());

  r.jobs->cancel_jobs(first.id);
  EXPECT_FALSE(first.token.stop_requested());
  r.jobs->cancel_jobs(std::nullopt);
  EXPECT_TRUE(first.token.stop_requested());

  // Cancelling only requests a stop on the token. The items count as open until an update gives
  // each an ended status, so both must be reported before the job stops counting.
  set_status(*r.jobs, first.id, 0, JobStatus::cancelled);
  EXPECT_TRUE(r.jobs->has_open_items()) << "the queued item is still open";
  set_status(*r.jobs, first.id, 1, JobStatus::cancelled);
  EXPECT_FALSE(r.jobs->has_open_items());
}

TEST(JobsTest, CancelTouchesOnlyItsJobAndSendsNothing) {
  Registry r;
  auto a = r.jobs->start_job("a", "zip", queued(1));
  auto b = r.jobs->start_job("b", "zip", queued(1));
  size_t before = r.sent();
  r.jobs->cancel_jobs(a.id);
  // No job has id 99, so this must leave the other tokens alone rather than act like a cancel of
  // everything.
  r.jobs->cancel_jobs(99);
  EXPECT_TRUE(a.token.stop_requested());
  EXPECT_FALSE(b.token.stop_requested());
  EXPECT_EQ(r.sent(), before);
  // A cleared job's id cancels nothing either.
  set_status(*r.jobs, b.id, 0, JobStatus::done);
  // Job b is done and goes, while job a stays: its token was stopped, but its item still reads
  // queued.
  r.jobs->clear_finished_jobs();
  auto c = r.jobs->start_job("c", "zip", queued(1));
  r.jobs->cancel_jobs(b.id);
  EXPECT_FALSE(c.token.stop_requested());
}

TEST(JobsTest, UnforcedEventsAreSpacedByNinetyMilliseconds) {
  Registry r;
  // Each step moves the clock, then asks for an event; the first unforced request after start
  // goes out because the last event time starts one second in the past.
  struct {
    // Added to the time the previous steps reached. The steps fall at 0, 50, 90 less 1 ns, 90,
    // 100, 189, 190, 185 and 385 ms, and events go out at 0, 90, 100, 190 and 385. The 189 ms
    // request is dropped because the forced event at 100 became the last one.
    std::chrono::nanoseconds advance;
    bool forced;
    bool sent;
  } steps[] = {
      {0ns, false, true},         {50ms, false, false},
      {40ms - 1ns, false, false}, {1ns, false, true},  // exactly 90 ms after the last event
      {10ms, true, true},                              // forced always, and it restarts the spacing
      {89ms, false, false},       {1ms, false, true},
      {-5ms, false, false},  // a clock that went back sends nothing
      {200ms, false, true},
  };
  int n = 0;
  for (const auto& step : steps) {
    r.clock->advance(step.advance);
    size_t before = r.sent();
    r.jobs->emit_jobs(step.forced);
    // The history is empty throughout: whether an event is sent depends on the spacing and on
    // `forced`, not on there being a change.
    EXPECT_EQ(r.sent(), before + (step.sent ? 1 : 0)) << "step " << n;
    ++n;
  }
}

// With two items, the end of the first at 1 s leaves one open and no stamp. The second ends at 2 s
// and sets the stamp, which the later status change at 3 s must not move.
TEST(JobsTest, FinishedIsStampedOnceWhenTheLastItemEnds) {
  Registry r;
  auto job = r.jobs->start_job("To PNG", "convert", queued(2));
  r.clock->advance(1s);
  set_status(*r.jobs, job.id, 0, JobStatus::done);
  EXPECT_FALSE(r.jobs->snapshot_jobs()[0].finished);
  r.clock->advance(1s);
  set_status(*r.jobs, job.id, 1, JobStatus::failed);
  uint64_t stamp = r.clock->wall_millis();
  EXPECT_EQ(r.jobs->snapshot_jobs()[0].finished, stamp);
  r.clock->advance(1s);
  set_status(*r.jobs, job.id, 1, JobStatus::cancelled);
  r.jobs->update_item(
      job.id, 7, [](JobItem&) {}, true);  // out of range: nothing changes
  EXPECT_EQ(r.jobs->snapshot_jobs()[0].finished, stamp);
}

// A job without items is not stamped at its start. The stamp comes with the first update, since
// the check for open items runs even when the index matches no item and the change is not applied.
TEST(JobsTest, AnIndexOutOfRangeStillStampsAJobWithoutItems) {
  Registry r;
  auto job = r.jobs->start_job("Zip", "zip", {});
  EXPECT_FALSE(r.jobs->snapshot_jobs()[0].finished);
  size_t before = r.sent();
  r.jobs->update_item(
      job.id, 0, [](JobItem&) { FAIL(); }, true);
  EXPECT_EQ(r.jobs->snapshot_jobs()[0].finished, r.clock->wall_millis());
  EXPECT_EQ(r.sent(), before + 1);
}

// The first clear finds nothing to remove and sends all the same. The second removes both the
// ended job and the one that never had items, and as a clear sends the whole list, the payload is
// exactly "[]".
TEST(JobsTest, ClearKeepsJobsWithOpenItemsAndAlwaysSends) {
  Registry r;
  auto running = r.jobs->start_job("running", "zip", queued(1));
  set_status(*r.jobs, running.id, 0, JobStatus::running);
  size_t before = r.sent();
  r.jobs->clear_finished_jobs();
  EXPECT_EQ(r.sent(), before + 1);
  EXPECT_EQ(r.jobs->snapshot_jobs().size(), 1u);
  r.jobs->cancel_jobs(running.id);
  EXPECT_TRUE(running.token.stop_requested()) << "a kept job keeps its token";

  set_status(*r.jobs, running.id, 0, JobStatus::done);
  r.jobs->start_job("empty", "zip", {});
  r.jobs->clear_finished_jobs();
  EXPECT_EQ(r.host->payloads("jobs").back(), "[]");
}

// The registry assembles its JSON from a text kept per item, so a text not rewritten after a
// change would differ from serialize_jobs, which writes the snapshot afresh.
TEST(JobsTest, TheKeptTextsAlwaysMatchTheJobs) {
  Registry r;
  auto a = r.jobs->start_job("To PNG", "convert", queued(3));
  auto b = r.jobs->start_job("Zip", "zip", queued(1));
  r.jobs->update_item(
      a.id, 1,
      [](JobItem& item) {
        item.status = JobStatus::done;
        item.progress = 1;
        // The quotes in the second path must come out escaped, or the kept text would break the
        // JSON around it.
        item.outputs = {"/o/one.png", "/o/two \"2\".png"};
      },
      true);
  set_status(*r.jobs, b.id, 0, JobStatus::failed);
  // Job b has failed and goes; job a still has two queued items and stays. The clear also makes
  // the event a whole list, which lets the payload be compared with jobs_json byte for byte below.
  r.jobs->clear_finished_jobs();
  EXPECT_EQ(*r.jobs->jobs_json(), *serialize_jobs(r.jobs->snapshot_jobs()));
  EXPECT_EQ(r.host->payloads("jobs").back(), *r.jobs->jobs_json());
}

TEST(JobsTest, AListThatCannotBeWrittenIsNotSent) {
  Registry r;
  // The byte 0xff never occurs in valid UTF-8, so this item has no JSON text, and one such item
  // holds back the whole list.
  auto bad = r.jobs->start_job("To PNG", "convert", {queued_item("x", std::string("/\xff.jpg"))});
  EXPECT_EQ(r.sent(), 0u);
  EXPECT_FALSE(r.jobs->jobs_json());
  // Once the job is gone the list is sent again.
  set_status(*r.jobs, bad.id, 0, JobStatus::cancelled);
  // Cancelling the item did not make its path writable, so that forced update sent nothing either.
  // Only the removal of the job lets an event out, which is why "[]" is the sole payload.
  r.jobs->clear_finished_jobs();
  EXPECT_EQ(r.host->payloads("jobs"), std::vector<std::string>{"[]"});
}

TEST(JobsTest, HasOpenItemsLooksAtEveryItemOfEveryJob) {
  Registry r;
  EXPECT_FALSE(r.jobs->has_open_items());
  auto a = r.jobs->start_job("a", "convert", queued(2));
  EXPECT_TRUE(r.jobs->has_open_items());
  set_status(*r.jobs, a.id, 0, JobStatus::done);
  set_status(*r.jobs, a.id, 1, JobStatus::running);
  EXPECT_TRUE(r.jobs->has_open_items());
  set_status(*r.jobs, a.id, 1, JobStatus::cancelled);
  EXPECT_FALSE(r.jobs->has_open_items());
}

// Nothing takes a permit here, so available() shows the full size of each semaphore: 3 for the old
// one, 1 for a request of 0, and the maximum for a request beyond it.
TEST(JobsTest, SetParallelInstallsANewSemaphoreAndLeavesTheOldToItsHolders) {
  Registry r(3);
  auto old = r.jobs->current_semaphore();
  EXPECT_EQ(old->available(), 3u);
  r.jobs->set_parallel(0);
  auto next = r.jobs->current_semaphore();
  EXPECT_NE(next, old);
  EXPECT_EQ(next->available(), 1u) << "parallel 0 works as 1";
  EXPECT_EQ(old->available(), 3u);
  r.jobs->set_parallel(UINT64_MAX);
  EXPECT_EQ(r.jobs->current_semaphore()->available(), CountingSemaphore::kMaxPermits);
}

TEST(JobsTest, AListIsNeverSentAfterANewerOne) {
  // The first sender is held inside the host after taking its copy; a second change is made
  // meanwhile. The newer list must reach the interface after the older one, never before it.
  Registry r;
  // Started before the hook is set, since the hook would otherwise hold this thread on a latch
  // that only this thread releases.
  auto job = r.jobs->start_job("To PNG", "convert", queued(1));
  std::latch first_inside(1);
  std::latch let_go(1);
  std::atomic<bool> held = false;
  r.host->set_before_emit([&](const testing::SentEvent&) {
    // Only the first event through the hook waits. exchange returns the earlier value, so later
    // events see true and pass.
    if (!held.exchange(true)) {
      first_inside.count_down();
      let_go.wait();
    }
  });
  std::jthread first([&] {
    r.jobs->update_item(
        job.id, 0, [](JobItem& item) { item.progress = 0.25; }, true);
  });
  // From here on the other thread has taken its text with 0.25 and is still the sender, so the
  // change below cannot slip into that event.
  first_inside.wait();
  // Returns without sending: the registry already has a sender, so the request is only noted for
  // it. If this call sent by itself, 0.75 would overtake 0.25.
  r.jobs->update_item(
      job.id, 0, [](JobItem& item) { item.progress = 0.75; }, true);
  let_go.count_down();
  first.join();
  r.runner.run_all();  // the newer copy is sent from the runner
  auto lists = r.sent_lists();
  ASSERT_EQ(lists.size(), 3u);  // the start's, then the two changes
  EXPECT_EQ(lists[1][0]["items"][0]["progress"], 0.25);
  EXPECT_EQ(lists[2][0]["items"][0]["progress"], 0.75);
}

// One changed item out of 1000 must give a payload under 300 bytes, which rules out both the whole
// list and the whole job.
TEST(JobsTest, AChangeCarriesOnlyWhatChanged) {
  Registry r;
  auto big = r.jobs->start_job("To PNG", "convert", queued(1000));
  ASSERT_TRUE(Json::parse(r.host->payloads("jobs").back()).is_array()) << "the first is whole";
  r.jobs->update_item(
      big.id, 7, [](JobItem& item) { item.progress = 0.5; }, true);
  const std::string change = r.host->payloads("jobs").back();
  EXPECT_LT(change.size(), 300u) << change;
  Json changed = Json::parse(change);
  EXPECT_EQ(changed["removed"], Json::array());
  EXPECT_EQ(changed["added"], Json::array());
  ASSERT_EQ(changed["updated"].size(), 1u);
  EXPECT_EQ(changed["updated"][0]["id"], big.id);
  EXPECT_TRUE(changed["updated"][0]["finished"].is_null());
  ASSERT_EQ(changed["updated"][0]["items"].size(), 1u);
  // Each entry is a pair of index and item, so the page can place item 7 without receiving the
  // seven before it.
  EXPECT_EQ(changed["updated"][0]["items"][0][0], 7);
  EXPECT_EQ(changed["updated"][0]["items"][0][1]["progress"], 0.5);

  // A new job beside it comes whole, without the big job's items.
  r.jobs->start_job("Zip", "zip", queued(1));
  const std::string added = r.host->payloads("jobs").back();
  EXPECT_LT(added.size(), 400u) << added;
  EXPECT_EQ(r.sent_lists().back(), Json::parse(*r.jobs->jobs_json()));
}

// The start sends a whole list and the first status change an object, which makes two events. The
// page's request adds none but turns the next event into a whole list; the one after that carries
// changes again.
TEST(JobsTest, AfterAPageAsksForTheListTheNextEventIsWhole) {
  Registry r;
  auto job = r.jobs->start_job("To PNG", "convert", queued(2));
  set_status(*r.jobs, job.id, 0, JobStatus::running);
  EXPECT_TRUE(Json::parse(r.host->payloads("jobs").back()).is_object());
  auto answer = r.jobs->page_jobs_json();
  ASSERT_TRUE(answer);
  EXPECT_EQ(r.host->payloads("jobs").size(), 2u) << "asking sends nothing";
  set_status(*r.jobs, job.id, 1, JobStatus::running);
  EXPECT_EQ(r.host->payloads("jobs").back(), *r.jobs->jobs_json());
  set_status(*r.jobs, job.id, 1, JobStatus::done);
  EXPECT_TRUE(Json::parse(r.host->payloads("jobs").back()).is_object()) << "then changes again";
}

TEST(JobsTest, APageThatTakesEveryEventHoldsTheHistory) {
  // Forced requests only, so that each event carries everything up to it; after each step the
  // page's list equals the registry's.
  Registry r;
  testing::JobListReplica page;
  size_t taken = 0;
  // Applies only the payloads that arrived since the last call, each once and in order, as a page
  // would. `taken` keeps the position between calls.
  auto same = [&](const std::string& step) {
    auto payloads = r.host->payloads("jobs");
    for (; taken < payloads.size(); ++taken)
      ASSERT_TRUE(page.apply(payloads[taken])) << step;
    EXPECT_EQ(page.list(), Json::parse(*r.jobs->jobs_json())) << step;
  };
  auto first = r.jobs->start_job("first", "convert", queued(3));
  same("start");
  set_status(*r.jobs, first.id, 1, JobStatus::running);
  same("running");
  // A dropped progress request goes out with the next event.
  r.jobs->update_item(
      first.id, 1, [](JobItem& item) { item.progress = 0.3; }, false);
  // The clock never moves in this test, so both progress requests fall within 90 ms of the last
  // forced event and are dropped. The forced change of item 2 then has to carry item 1 at 0.6 as
  // well.
  r.jobs->update_item(
      first.id, 1, [](JobItem& item) { item.progress = 0.6; }, false);
  set_status(*r.jobs, first.id, 2, JobStatus::running);
  same("progress then a forced change");
  r.jobs->update_item(
      first.id, 1,
      [](JobItem& item) {
        item.status = JobStatus::done;
        item.outputs = {"/o/one.png"};
      },
      true);
  for (size_t i : {0, 2})
    set_status(*r.jobs, first.id, i, JobStatus::cancelled);
  same("finished");
  std::vector<uint64_t> ids;
  // The new jobs get ids 2 to 63. The last three starts evict jobs 1, 2 and 3, so the replay also
  // covers events that add one job and remove another.
  for (int i = 0; i < 62; ++i) {
    ids.push_back(r.jobs->start_job("next", "zip", queued(1)).id);
    same("start " + std::to_string(i));
  }
  set_status(*r.jobs, first.id, 0, JobStatus::done);
  same("an update of an evicted job");
  // Ends the five newest jobs, ids 59 to 63, so the clear takes them from the front of the list
  // and leaves 4 to 58.
  for (size_t i = ids.size() - 5; i < ids.size(); ++i)
    set_status(*r.jobs, ids[i], 0, JobStatus::done);
  r.jobs->clear_finished_jobs();
  same("clear");
  // ids[10] is job 12, still listed after the clear; its change must apply to the list the clear's
  // event has just replaced.
  set_status(*r.jobs, ids[10], 0, JobStatus::failed);
  same("after the clear");
}

TEST(JobsTest, WhatTheEventsOfAJobCarryGrowsWithItsChangesNotItsSize) {
  // Every item of a long job starts and ends, as its tasks make it do; all the events together
  // carry about two items' texts per item, where whole lists would carry the job per change.
  Registry r;
  constexpr size_t kItems = 2000;
  auto job = r.jobs->start_job("To PNG", "convert", queued(kItems));
  for (size_t i = 0; i < kItems; ++i) {
    set_status(*r.jobs, job.id, i, JobStatus::running);
    set_status(*r.jobs, job.id, i, JobStatus::done);
  }
  const size_t whole = r.jobs->jobs_json()->size();
  auto payloads = r.host->payloads("jobs");
  size_t bytes = 0;
  // Starts at 1 to leave out the start's event, which carries the whole list by design and is not
  // the cost of a change.
  for (size_t i = 1; i < payloads.size(); ++i)
    bytes += payloads[i].size();
  // One event for the start and two forced ones per item, 4001 in all. Sending the whole list each
  // time would come to about 4000 times `whole`, against the limit of 4 below.
  EXPECT_EQ(payloads.size(), 2 * kItems + 1);
  EXPECT_LT(bytes, 4 * whole) << "the whole list is " << whole << " bytes";
  testing::JobListReplica page;
  for (const auto& payload : payloads)
    ASSERT_TRUE(page.apply(payload));
  EXPECT_EQ(page.list(), Json::parse(*r.jobs->jobs_json()));
}

TEST(JobsTest, AClearRacingStartsNeverDropsTheTokenOfAJobBeingStarted) {
  PoolRunner pool;
  auto host = std::make_shared<FakeHost>();
  auto jobs = create_jobs({host, std::make_shared<CurrentSettings>(default_settings()), &pool,
                           std::make_shared<FakeWork>(), system_job_clock()},
                          2);
  // Below the history limit of 60, so no job is evicted and a missing token could only be the work
  // of a clear.
  constexpr int kJobs = 50;
  std::vector<std::stop_source> tokens;
  std::jthread starter([&] {
    for (int i = 0; i < kJobs; ++i)
      tokens.push_back(jobs->start_job("j", "zip", queued(1)).token);
  });
  std::jthread clearer([&] {
    for (int i = 0; i < kJobs; ++i)
      jobs->clear_finished_jobs();
  });
  // Both threads must be finished before the cancel: a job started after it would keep an
  // unstopped token, and `tokens` is filled without a lock by the starter.
  starter.join();
  clearer.join();
  jobs->cancel_jobs(std::nullopt);
  // Every item stayed queued, so no clear had a reason to remove a job. A token left unstopped
  // means a clear dropped it while its job was being registered.
  for (int i = 0; i < kJobs; ++i)
    EXPECT_TRUE(tokens[i].stop_requested()) << "job " << i + 1;
}

}  // namespace
}  // namespace tovik
