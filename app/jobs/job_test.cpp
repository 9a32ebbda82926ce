/*
 * Pins down the JSON text the job list is sent as, along with the status words and the conversion
 * of times to milliseconds. Jobs are built by hand and written out, then compared with the exact
 * text or parsed again by an independent JSON library. Text that is not valid UTF-8 must make the
 * writing fail, for a single item as for the whole list.
 */
#include "app/jobs/job.hpp"

#include <chrono>
#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/jobs/job_clock.hpp"

namespace tovik {
namespace {

TEST(JobTest, JobListWireForm) {
  Job converting;
  converting.id = 2;
  converting.title = "To PNG";
  converting.kind = "convert";
  // Thirteen digits must come out as a plain whole number, without an exponent or lost places.
  converting.started = 1700000000123;
  converting.items.push_back(queued_item("a.jpg", "/p/a.jpg"));
  JobItem done = queued_item("b \"quoted\".jpg", "/p/b \"quoted\".jpg");
  done.status = JobStatus::done;
  done.progress = 1.0;
  done.outputs = {"/p/b.png"};
  converting.items.push_back(done);

  // Between them the two jobs show the optional fields, such as finish time, source, error and
  // text, both set and as null.
  Job failed;
  failed.id = 1;
  failed.title = "Checksum";
  failed.kind = "checksum";
  failed.started = 5;
  failed.finished = 9;
  JobItem item = queued_item("0 files", std::nullopt);
  item.status = JobStatus::failed;
  item.progress = 0.25;
  item.error = "FFmpeg is needed.";
  item.needs_ffmpeg = true;
  item.text = "abc  x";
  failed.items.push_back(item);

  // The exact text is compared, so the order of the keys and of the jobs counts, which a
  // comparison of parsed values would miss.
  EXPECT_EQ(
      *serialize_jobs({converting, failed}),
      R"([{"id":2,"title":"To PNG","kind":"convert","items":[)"
      R"({"name":"a.jpg","source":"/p/a.jpg","progress":0,"status":"queued","outputs":[],)"
      R"("error":null,"needsFfmpeg":false,"text":null},)"
      R"({"name":"b \"quoted\".jpg","source":"/p/b \"quoted\".jpg","progress":1,)"
      R"("status":"done","outputs":["/p/b.png"],"error":null,"needsFfmpeg":false,"text":null}],)"
      R"("started":1700000000123,"finished":null},)"
      R"({"id":1,"title":"Checksum","kind":"checksum","items":[)"
      R"({"name":"0 files","source":null,"progress":0.25,"status":"failed","outputs":[],)"
      R"("error":"FFmpeg is needed.","needsFfmpeg":true,"text":"abc  x"}],)"
      R"("started":5,"finished":9}])");
  EXPECT_EQ(*serialize_jobs({}), "[]");
}

TEST(JobTest, TextsAreEscapedAndNumbersJsonCannotCarryAreNull) {
  Job job;
  job.title = std::string("tab\there \"q\" back\\slash \x01 line\nnext caf\xc3\xa9", 35);
  JobItem item = queued_item("a", std::nullopt);
  // JSON has no way to write NaN, so null has to take its place and the rest of the list stays
  // readable.
  item.progress = std::nan("");
  job.items.push_back(item);
  auto text = serialize_jobs({job});
  ASSERT_TRUE(text);
  auto parsed = nlohmann::json::parse(*text);
  EXPECT_EQ(parsed[0]["title"], job.title);
  EXPECT_TRUE(parsed[0]["items"][0]["progress"].is_null());
  // JSON forbids raw control characters inside strings, so the byte must appear as this
  // six-character escape.
  EXPECT_NE(text->find(R"(\u0001)"), std::string::npos);
}

TEST(JobTest, EveryCharacterThatNeedsCareIsFoundWhereverItStands) {
  // The writer passes plain ASCII eight bytes at a time, so each kind of character is tried at
  // every place of a text longer than two such words.
  struct {
    const char* what;
    std::string inserted;
    // Whether the inserted bytes are valid UTF-8, and so whether the item can be written at all.
    bool text;
  } cases[] = {
      {"quote", "\"", true},
      {"backslash", "\\", true},
      {"newline", "\n", true},
      {"control", "\x01", true},
      {"unit separator", "\x1f", true},
      {"delete", "\x7f", true},
      {"two-byte letter", "\xc3\xa9", true},
      {"four-byte sign", "\xf0\x9f\x8e\x9e", true},
      {"lone continuation", "\x80", false},
      {"bad lead", "\xff", false},
      {"cut sequence", "\xe2\x82", false},
  };
  // Twenty-one letters: two words of eight and five letters left over, so the insertion also lands
  // in the remainder.
  const std::string plain = "abcdefghijklmnopqrstu";
  for (const auto& c : cases) {
    // The end counts as a place too, giving 22 in all. There the cut sequence is followed by the
    // end of the text instead of a letter.
    for (size_t at = 0; at <= plain.size(); ++at) {
      std::string name = plain;
      name.insert(at, c.inserted);
      std::string text;
      auto written = write_item_json(queued_item(name, std::nullopt), text);
      ASSERT_EQ(bool(written), c.text) << c.what << " at " << at;
      if (!c.text) {
        // The registry depends on this: it takes an empty item text as the sign that the item
        // could not be written.
        EXPECT_TRUE(text.empty());
        continue;
      }
      EXPECT_EQ(nlohmann::json::parse(text)["name"], name) << c.what << " at " << at;
    }
  }
}

TEST(JobTest, APathThatIsNotTextFailsTheList) {
  Job job;
  job.items.push_back(queued_item("x", std::string("/p/\xff.jpg")));
  EXPECT_FALSE(serialize_jobs({job}));
  // With the source gone, the outputs set next are the only thing left that can make the list
  // fail.
  job.items[0].source.reset();
  // The first byte announces a two-byte letter, but the bracket after it cannot continue one.
  job.items[0].outputs = {std::string("/o/\xc3(")};
  EXPECT_FALSE(serialize_jobs({job}));
}

TEST(JobTest, StatusWordsAndOpenness) {
  struct {
    JobStatus status;
    const char* word;
    // Openness decides when a job is over: its finish time is set once none of its items is open.
    bool open;
  } cases[] = {{JobStatus::queued, "queued", true},
               {JobStatus::running, "running", true},
               {JobStatus::done, "done", false},
               {JobStatus::failed, "failed", false},
               {JobStatus::cancelled, "cancelled", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(job_status_word(c.status), c.word);
    EXPECT_EQ(is_open(c.status), c.open) << c.word;
  }
}

// 1,999,999 ns are just short of 2 ms and give 1, not 2; one second before the epoch gives 0 and
// not a wrapped number.
TEST(JobTest, UnixMillisRoundsDownAndStopsAtTheEpoch) {
  using namespace std::chrono;
  struct {
    // Held in the clock's own tick, whose length differs between standard libraries; hence the
    // casts in the table.
    system_clock::duration since_epoch;
    uint64_t millis;
  } cases[] = {
      {duration_cast<system_clock::duration>(nanoseconds(1'999'999)), 1},
      {duration_cast<system_clock::duration>(seconds(1'700'000'000)), 1'700'000'000'000},
      {duration_cast<system_clock::duration>(-seconds(1)), 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(unix_millis(system_clock::time_point(c.since_epoch)), c.millis);
}

}  // namespace
}  // namespace tovik
