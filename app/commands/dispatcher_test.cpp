/*
 * Drives dispatch_command with JSON arguments against fakes of the host, the shell, the desktop
 * services and the job work, and compares the exact JSON that comes back. Commands marked as tasks
 * are answered only when the manual runner is run, which lets a test look at the moment before the
 * answer. Most tests go through the fixture's call, which runs the runner when needed. The rest
 * dispatch by hand to count answers or to see when they arrive, and two of them swap in their own
 * TaskWork.
 */
#include "app/commands/dispatcher.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/commands/testing/fake_desktop_services.hpp"
#include "app/commands/testing/fake_shell.hpp"
#include "app/commands/testing/fake_task_work.hpp"
#include "app/host/testing/fake_host.hpp"
#include "app/jobs/testing/fake_work.hpp"
#include "app/sync/testing/manual_runner.hpp"
#include "core/picture/save_picture.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using Json = nlohmann::json;

// Builds a fresh State and set of services for each test. The services hold references to the
// fakes below, so a test can set up a fake or read its record after the commands have run.
class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The 2 becomes the parallel setting, which SettingsRoundTrip reads back.
    AppSettings initial = default_settings_for(2);
    // The jobs and the State share this one object, so a change made through the State is seen by
    // the jobs too.
    auto settings = std::make_shared<CurrentSettings>(initial);
    work_->set_gated(false);
    auto jobs = create_jobs({host_, settings, &runner_, work_}, initial.parallel);
    state_ = std::make_unique<State>("/nonexistent/tovik/settings.json", jobs, settings);
    // The seventh member is left out, so task commands use the engine's real work unless a test
    // replaces the services.
    services_ = std::make_unique<CommandServices>(
        CommandServices{*state_, *host_, shell_, opener_, file_clipboard_, runner_});
  }

  void TearDown() override {
    // A task may post another while it runs, so the runner is emptied until a round finds nothing
    // to do.
    while (runner_.run_all() > 0) {
    }
    work_->forget_contexts();
  }

  // The answer of an inline command; fails the test when it is not answered at once.
  CommandAnswer call(std::string_view name, std::string_view args_text = "{}") {
    std::optional<CommandAnswer> answer;
    EXPECT_TRUE(dispatch_command(*services_, name, Json::parse(args_text), [&](CommandAnswer a) {
      answer = std::move(a);
    })) << name;
    // An inline command has filled the answer by now. A task command has only been posted, so the
    // runner is run to get its answer.
    if (!answer) {
      runner_.run_all();
    }
    EXPECT_TRUE(answer.has_value()) << name;
    // EXPECT_TRUE does not stop the test, so a missing answer is replaced by a failure instead of
    // being read from an empty optional.
    return answer.value_or(CommandAnswer{false, "unanswered"});
  }
  // Takes JSON text as it stands, so a string needs its own quotes; err takes the bare message and
  // adds them.
  static CommandAnswer ok(std::string json) { return {true, std::move(json)}; }
  static CommandAnswer err(const std::string& message) { return {false, Json(message).dump()}; }

  // Members are destroyed in reverse order, so the services and the State go before the fakes and
  // the runner they refer to.
  testing::ManualRunner runner_;
  std::shared_ptr<testing::FakeHost> host_ = std::make_shared<testing::FakeHost>();
  std::shared_ptr<testing::FakeWork> work_ = std::make_shared<testing::FakeWork>();
  testing::FakeShell shell_;
  testing::FakeOpener opener_;
  testing::FakeFileClipboard file_clipboard_;
  std::unique_ptr<State> state_;
  std::unique_ptr<CommandServices> services_;
};

// A wrong case, a trailing space and an empty name are all unknown commands. The empty name also
// shows that no row of the table is blank.
TEST_F(DispatcherTest, NamesAreExact) {
  for (std::string_view name : {"Jobs", "jobs ", "", "nope"}) {
    // A list rather than a single value, so that a second answer would show up in the comparison.
    std::vector<CommandAnswer> answers;
    EXPECT_FALSE(dispatch_command(*services_, name, Json::object(), [&](CommandAnswer a) {
      answers.push_back(std::move(a));
    })) << name;
    EXPECT_EQ(answers, std::vector{err("Command " + std::string(name) + " not found")}) << name;
  }
}

// The five task commands read their arguments on the runner and hand them to the services'
// work, whose answer or message is theirs.
TEST_F(DispatcherTest, TaskCommandsHandTheirArgumentsToTheWork) {
  testing::FakeTaskWork work;
  // CommandServices has reference members and cannot be assigned, so putting in other work means
  // building a new one.
  services_ = std::make_unique<CommandServices>(
      CommandServices{*state_, *host_, shell_, opener_, file_clipboard_, runner_, work});
  // Covers both outcomes: three commands whose value is passed on and two whose message is. The
  // video frame has the text of a missing ffmpeg, which error_text words for both sides.
  static const struct {
    const char* name;
    const char* args;
    CommandAnswer answer;
  } cases[] = {
      {"inspect", R"({"path":"/a/b.png"})",
       ok(R"({"path":"/a/b.png","name":"","size":0,"format":null,"family":null,"width":null,)"
          R"("height":null,"duration":null,"pages":null,"details":[]})")},
      {"preview", R"({"path":"a.png","max":7})", ok(R"("data:image/png;base64,")")},
      {"pdf_pages", R"({"path":"a.pdf"})", ok("3")},
      {"pdf_page", R"({"path":"a.pdf","page":2,"width":260})", err("No page here.")},
      {"video_frame", R"({"path":"a.mp4","at":1.5,"width":960})",
       err(error_text(CoreError::needs_ffmpeg()))},
  };
  for (const auto& c : cases) {
    std::optional<CommandAnswer> answer;
    ASSERT_TRUE(dispatch_command(*services_, c.name, Json::parse(c.args),
                                 [&](CommandAnswer a) { answer = std::move(a); }));
    // The answer must still be missing here; a body run inline would have filled it already.
    EXPECT_FALSE(answer) << c.name << " is answered on the runner";
    runner_.run_all();
    EXPECT_EQ(answer, c.answer) << c.name;
  }
  // The fake records each call with its values in order. Page 2 and width 260 differ, so swapped
  // arguments would be noticed.
  EXPECT_EQ(work.calls(),
            (std::vector<std::string>{"inspect /a/b.png", "preview a.png 7", "pdf_pages a.pdf",
                                      "pdf_page a.pdf 2 260", "video_frame a.mp4 1.5 960"}));
}

// A picture the preview's encoding cannot hold (wider than JPEG's 65,500 pixels, at full size)
// is answered as a failure with the encoder's sentence, never as a picture.
TEST_F(DispatcherTest, APreviewThatCannotBeEncodedIsAFailure) {
  testing::ScratchFolder dir;
  // PNG can hold a width of 70,000, so the file is saved without trouble and the failure comes
  // from the preview's own encoding.
  auto picture = Picture::blank(70000, 1, PixelLayout::rgb8);
  ASSERT_TRUE(picture);
  const auto path = dir / "wide.png";
  ASSERT_TRUE(save_picture(*picture, path, Format::png, {}));
  // The largest max the command accepts, far above 70,000, so the picture is not scaled down to a
  // size that JPEG could hold.
  const Json args = {{"path", path.native()}, {"max", UINT32_MAX}};
  EXPECT_EQ(call("preview", args.dump()), err("JPEG holds pictures of 1 to 65,500 pixels a side."));
}

// Walks through argument reading with small calls. Unknown keys are ignored, as other is for
// targets. Whole numbers must be written as such, so 3.0 and 1.0 are refused, and 4294967296 is
// one more than 32 bits hold. The extension in a.PDF is matched in any case, while the target PNG
// is not a known format.
TEST_F(DispatcherTest, AnswersAndArgumentErrors) {
  static const struct {
    const char* name;
    const char* args;
    bool ok;
    // Null where only the opening of the message is checked, since the rest is the reader's own
    // wording.
    const char* answer;  // JSON text, or the message
  } cases[] = {
      {"targets", R"({})", false,
       "invalid args `files` for command `targets`: command targets missing required key files"},
      {"targets", R"({"files":[]})", true, "[]"},
      {"targets", R"({"files":["a.png","b.xyz"]})", true, "[]"},
      {"targets", R"({"files":["a.srt"],"other":1})", true, R"(["vtt","txt"])"},
      {"targets", R"({"files":"a.png"})", false, nullptr},
      {"tools_for", R"({"files":["a.xyz"]})", true, "[]"},
      {"tools_for", R"({"files":["/no/a.PDF"]})", true,
       R"(["compress","metadata","markupPdf","mergePdf","pagesPdf","splitPdf"])"},
      {"convert", R"({"target":"png"})", false,
       "invalid args `files` for command `convert`: command convert missing required key files"},
      {"convert", R"({"files":[],"target":"PNG"})", false, "Unknown format"},
      {"convert", R"({"files":[],"target":"png"})", false, "No files"},
      {"convert", R"({"files":[],"target":"nope"})", false, "Unknown format"},
      {"cancel", R"({"id":-1})", false, nullptr},
      {"cancel", R"({"id":1.5})", false, nullptr},
      {"cancel", R"({"id":3.0})", false, nullptr},
      {"cancel", R"({"id":"3"})", false, nullptr},
      {"cancel", R"({"id":null})", true, "null"},
      {"cancel", R"({})", true, "null"},
      {"cancel", R"({"id":3})", true, "null"},
      {"clear_jobs", R"({})", true, "null"},
      {"jobs", R"({})", true, "[]"},
      {"action", R"({"id":"zip","files":[]})", false, "No files"},
      {"action", R"({"id":"rename","files":["a","b"]})", false, "Unknown action rename"},
      {"action", R"({"files":["a"]})", false,
       "invalid args `id` for command `action`: command action missing required key id"},
      {"run_tool", R"({"request":{"tool":"nope"}})", false, nullptr},
      {"run_tool", R"({})", false,
       "invalid args `request` for command `run_tool`: command run_tool missing required key "
       "request"},
      {"island_fit", R"({"height":"x","visible":true})", false, nullptr},
      {"island_fit", R"({"height":10,"visible":true})", true, "null"},
      {"wheel_state", R"({})", true, "null"},
      {"set_settings", R"({"settings":7})", false, nullptr},
      {"preview", R"({"path":"a.png","max":-1})", false, nullptr},
      {"preview", R"({"path":"a.png","max":4294967296})", false, nullptr},
      {"pdf_page", R"({"path":"a.pdf","page":1.0,"width":10})", false, nullptr},
      {"video_frame", R"({"path":"a.mp4","at":"1","width":10})", false, nullptr},
      {"inspect", R"({"path":7})", false, nullptr},
  };
  for (const auto& c : cases) {
    CommandAnswer answer = call(c.name, c.args);
    EXPECT_EQ(answer.ok, c.ok) << c.name << " " << c.args << " " << answer.json;
    if (c.answer != nullptr) {
      EXPECT_EQ(answer, c.ok ? ok(c.answer) : err(c.answer)) << c.name << " " << c.args;
    } else {
      // The answer is a JSON string, so it is parsed first to compare the message without its
      // quotes.
      std::string text = Json::parse(answer.json).get<std::string>();
      // rfind with position 0 looks only at the start, so this is a test for a prefix.
      EXPECT_EQ(text.rfind("invalid args `", 0), 0u) << c.name << " " << text;
    }
  }
  // None of the calls above may leave a job behind, neither the refused ones nor those that
  // succeed.
  EXPECT_TRUE(state_->jobs()->snapshot_jobs().empty());
}

TEST_F(DispatcherTest, CatalogAndAppInfo) {
  Json catalog = Json::parse(call("catalog").json);
  // These counts, like the number of routes below, are fixed on purpose of the comparison: adding
  // a format, a tool or an action means changing them here.
  EXPECT_EQ(catalog["formats"].size(), 32u);
  EXPECT_EQ(catalog["tools"].size(), 26u);
  EXPECT_EQ(catalog["actions"].size(), 6u);
  EXPECT_EQ(call("catalog"), call("catalog"));
  // ordered_json keeps the keys as they were sent. The plain Json type sorts them, which would
  // hide a change of order.
  nlohmann::ordered_json info = nlohmann::ordered_json::parse(call("app_info").json);
  std::vector<std::string> keys;
  for (const auto& [key, value] : info.items())
    keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "platform", "ffmpeg", "ffprobe", "pdfium",
                                            "ocr", "routes"}));
  EXPECT_EQ(info["version"], "0.1.0");
  EXPECT_EQ(info["routes"], 251);
}

// The web interface's tests take the catalog from ui/test/catalog.json, so it must be what the
// program answers; the failure says how to rewrite it from the program.
TEST_F(DispatcherTest, TheWebInterfaceTestsHaveTheProgramsCatalog) {
  const CommandAnswer answer = call("catalog");
  ASSERT_TRUE(answer.ok);
  // Parsed in order, so that a rewritten file keeps the program's order of keys.
  const nlohmann::ordered_json catalog = nlohmann::ordered_json::parse(answer.json);
  // With the variable set and not empty, the file is rewritten before it is read, so the
  // comparison below then runs against the new text.
  if (const char* write = getenv("TOVIK_WRITE_UI_CATALOG"); write != nullptr && *write != '\0') {
    // The stream is a temporary that closes at the end of this statement, so the text is on file
    // before the read that follows.
    std::ofstream(TOVIK_UI_CATALOG) << catalog.dump(1) << '\n';
  }
  std::ifstream in(TOVIK_UI_CATALOG);
  ASSERT_TRUE(in.is_open()) << TOVIK_UI_CATALOG;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string rewrite =
      "Rewrite it from the program with\n  TOVIK_WRITE_UI_CATALOG=1 "
      "build/test/app/commands/commands_test "
      "--gtest_filter='*TheWebInterfaceTestsHaveTheProgramsCatalog'";
  // The false turns exceptions off: bad JSON gives a discarded value, and the test can then fail
  // with the advice on rewriting.
  const Json committed = Json::parse(text, nullptr, false);
  ASSERT_FALSE(committed.is_discarded()) << TOVIK_UI_CATALOG << " is not JSON. " << rewrite;
  // Both sides are plain Json, whose keys are sorted, so the order of keys does not count here;
  // the order within arrays does.
  const Json program = Json::parse(answer.json);
  EXPECT_TRUE(committed == program)
      << TOVIK_UI_CATALOG << " is not the program's catalog (the differences as a JSON patch: "
      << Json::diff(committed, program).dump() << "). " << rewrite;
}

TEST_F(DispatcherTest, ConvertAndFileActionsStartJobs) {
  // The answer is the number of the new job, the first in this State. A file action starts a job
  // too but answers null.
  EXPECT_EQ(call("convert", R"({"files":["/no/a.png","/no/b.png"],"target":"jpg"})"), ok("1"));
  EXPECT_EQ(call("action", R"({"id":"checksum","files":["/no/a"]})"), ok("null"));
  runner_.run_all();
  auto jobs = state_->jobs()->snapshot_jobs();
  ASSERT_EQ(jobs.size(), 2u);
  // The snapshot has the newer job first, so index 1 is the conversion, with one item for each of
  // its two files.
  EXPECT_EQ(jobs[1].items.size(), 2u);
}

// copyPaths writes text through the host, while copyFiles offers files through the file clipboard.
// Each is refused in turn, and the refusal's own text must come back unchanged.
TEST_F(DispatcherTest, ClipboardAndOpenerActions) {
  EXPECT_EQ(call("action", R"({"id":"copyPaths","files":["a","b"]})"), ok("null"));
  // One path to a line, with no line break after the last.
  EXPECT_EQ(host_->clipboard(), "a\nb");
  EXPECT_EQ(call("action", R"({"id":"copyFiles","files":["/x","/y"]})"), ok("null"));
  EXPECT_EQ(file_clipboard_.files(), (std::vector<std::filesystem::path>{"/x", "/y"}));
  file_clipboard_.refuse("The clipboard is busy.");
  EXPECT_EQ(call("action", R"({"id":"copyFiles","files":["/x"]})"), err("The clipboard is busy."));
  host_->refuse_clipboard("No clipboard.");
  EXPECT_EQ(call("action", R"({"id":"copyPaths","files":["/x"]})"), err("No clipboard."));

  EXPECT_EQ(call("action", R"({"id":"reveal","files":["/1","/2","/3"]})"), ok("null"));
  EXPECT_EQ(call("open_path", R"({"path":"/f"})"), ok("null"));
  opener_.refuse("No file manager.");
  EXPECT_EQ(call("reveal", R"({"path":"/g"})"), err("No file manager."));
  // Of the three files given to the reveal action only the first is shown. The refused reveal of
  // /g is in the list as well, since it did reach the opener.
  EXPECT_EQ(opener_.calls(), (std::vector<std::string>{"reveal /1", "open /f", "reveal /g"}));
}

TEST_F(DispatcherTest, WheelStateAndPick) {
  host_->add_window("main");
  // Sets the session directly instead of opening a wheel through the shell, so wheel_state has
  // something to report.
  state_->with_wheel([](WheelSession& s) {
    s.open = true;
    s.mode = "convert";
    s.files = {"/p/a.png", "/p/b.png"};
  });
  // A picture becomes ten formats or more; the file actions are fewer.
  Json state = Json::parse(call("wheel_state").json);
  EXPECT_EQ(state["headline"], "a.png");
  // The side depends on the number of slices: 524 for the formats here, and 396 once the mode is
  // switched to the fewer actions.
  EXPECT_EQ(state["side"], 524);
  EXPECT_TRUE(state["note"].is_null());
  state_->with_wheel([](WheelSession& s) { s.mode = "actions"; });
  EXPECT_EQ(Json::parse(call("wheel_state").json)["side"], 396);

  // The pick names no files, so the two of the session go into the open-tool event below.
  EXPECT_EQ(call("wheel_pick", R"({"mode":"tools","id":"resize","files":[]})"), ok("null"));
  EXPECT_EQ(shell_.calls(), (std::vector<std::string>{"hide_wheel", "show_main"}));
  EXPECT_EQ(host_->payloads("open-tool"),
            (std::vector<std::string>{R"({"files":["/p/a.png","/p/b.png"],"tool":"resize"})"}));
  EXPECT_TRUE(state_->wheel().picked);

  // Files named in the pick are used instead of the session's. The tool pick above only opened a
  // page, so this is the first job.
  EXPECT_EQ(call("wheel_pick", R"({"mode":"convert","id":"jpg","files":["/q.png"]})"), ok("null"));
  EXPECT_EQ(state_->jobs()->snapshot_jobs().size(), 1u);

  // With no files in the session either, nothing is left to fall back on and the action reports
  // it.
  state_->with_wheel([](WheelSession& s) { s.files.clear(); });
  EXPECT_EQ(call("wheel_pick", R"({"mode":"actions","id":"zip","files":[]})"), err("No files"));
}

// Heights of 10 and 1000 are brought to the limits 40 and 420, and 120 passes as it is. Each
// resize comes before its show, so the island appears at its new size.
TEST_F(DispatcherTest, IslandFit) {
  host_->add_window("island");
  call("island_fit", R"({"height":10,"visible":true})");
  call("island_fit", R"({"height":1000,"visible":true})");
  call("island_fit", R"({"height":120,"visible":true})");
  call("island_fit", R"({"height":120,"visible":false})");
  EXPECT_EQ(shell_.calls(), (std::vector<std::string>{
                                "island 400x40", "show_island", "island 400x420", "show_island",
                                "island 400x120", "show_island", "hide_island"}));
}

// With the setting off the island is still resized and can still be hidden; only the call to show
// it is left out.
TEST_F(DispatcherTest, IslandFitShowsTheIslandOnlyWhenTheSettingAsksForIt) {
  host_->add_window("island");
  AppSettings off = state_->settings().get();
  off.island = false;
  // The changed copy has no effect until it is exchanged for the current settings, which the
  // command reads when it runs.
  state_->settings().exchange(off);
  call("island_fit", R"({"height":56,"visible":true})");
  call("island_fit", R"({"height":56,"visible":false})");
  EXPECT_EQ(shell_.calls(), (std::vector<std::string>{"island 400x56", "hide_island"}));
}

// Uses the engine's real work on a file that does not exist, so the answer, once the runner has
// run, is a failure.
TEST_F(DispatcherTest, TaskCommandsAnswerFromTheRunner) {
  std::optional<CommandAnswer> answer;
  EXPECT_TRUE(dispatch_command(*services_, "pdf_pages", Json::parse(R"({"path":"/no/a.pdf"})"),
                               [&](CommandAnswer a) { answer = std::move(a); }));
  EXPECT_FALSE(answer.has_value());
  runner_.run_all();
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->ok);
}

// Work that fails the way a bug would: by throwing, which no Result reports.
class ThrowingTaskWork final : public TaskWork {
 public:
  FileInfo inspect(const std::filesystem::path&, const TaskContext&) override {
    // An exception with a message, which the pool's report quotes.
    throw std::runtime_error("no such folder");
  }
  // A thrown int has no message, so the report can only say that the task panicked.
  Result<std::string> preview(const std::filesystem::path&, uint32_t) override { throw 7; }
  // Does not throw, so the test can show that the runner still serves commands after the faults.
  Result<size_t> pdf_pages(const std::filesystem::path&) override { return 1; }
  Result<std::string> pdf_page(const std::filesystem::path&, uint64_t, uint32_t) override {
    return std::string();
  }
  Result<std::string> video_frame(const std::filesystem::path&, double, uint32_t,
                                  const TaskContext&) override {
    return std::string();
  }
};

// The page waits for every task command's answer: a fault is answered with the pool's report of
// it, and the program goes on.
TEST_F(DispatcherTest, ATaskCommandThatThrowsIsAnsweredWithThePoolsReport) {
  ThrowingTaskWork work;
  services_ = std::make_unique<CommandServices>(
      CommandServices{*state_, *host_, shell_, opener_, file_clipboard_, runner_, work});
  static const struct {
    const char* name;
    const char* args;
    // Only the start and the end of the report are compared; what stands between them is left
    // open.
    const char* ending;
  } cases[] = {
      {"inspect", R"({"path":"a.png"})", " panicked with message \"no such folder\""},
      {"preview", R"({"path":"a.png","max":7})", " panicked"},
  };
  for (const auto& c : cases) {
    std::optional<CommandAnswer> answer;
    ASSERT_TRUE(dispatch_command(*services_, c.name, Json::parse(c.args),
                                 [&](CommandAnswer a) { answer = std::move(a); }));
    runner_.run_all();
    ASSERT_TRUE(answer.has_value()) << c.name;
    EXPECT_FALSE(answer->ok);
    const std::string text = Json::parse(answer->json).get<std::string>();
    EXPECT_TRUE(text.starts_with("task ") && text.ends_with(c.ending)) << text;
  }
  // The same services and runner answer a normal command after two faults.
  EXPECT_EQ(call("pdf_pages", R"({"path":"a.pdf"})"), ok("1"));
}

// The stored number must come through the settings' JSON text unchanged.
TEST_F(DispatcherTest, SettingsRoundTrip) {
  CommandAnswer got = call("get_settings");
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(Json::parse(got.json)["parallel"], 2);
}

}  // namespace
}  // namespace tovik
