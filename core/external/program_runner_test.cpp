#include "core/external/program_runner.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/external/testing/folders_platform.hpp"

namespace tovik {
namespace {

using std::filesystem::path;
using ::testing::ElementsAre;
using testing::ScratchFolder;

TaskContext context_with(std::stop_token token) {
  return TaskContext(std::make_shared<const OutputSettings>(), std::move(token), nullptr);
}

Result<ProgramOutput> run_script(const ScratchFolder& dir, std::string_view name,
                                 std::string_view body, const LineHandler& on_line = nullptr,
                                 std::stop_token token = {}) {
  auto program = dir.write(name, std::string("#!/bin/sh\n") + std::string(body), true);
  return run_program(program, {}, context_with(std::move(token)), on_line);
}

// No child of this process is left, finished or not.
bool no_children_left() {
  return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

TEST(ProgramRunnerTest, EndsAndMessages) {
  ScratchFolder dir;
  struct {
    std::string_view script;
    std::optional<std::string> error;  // none: success
  } cases[] = {
      // Writing to standard error is no failure by itself.
      {"echo warning >&2; exit 0", std::nullopt},
      {"printf 'Error opening input\\n\\n   \\n' >&2; exit 1", "ffprobe: Error opening input"},
      {"printf 'first\\r\\n  last line  \\r\\n' >&2; exit 1", "ffprobe: last line"},
      // Blank is Unicode white space (no-break and ideographic spaces here), not ASCII alone.
      {"printf 'Error X\\n\\302\\240\\343\\200\\200\\n' >&2; exit 1", "ffprobe: Error X"},
      {"exit 3", "ffprobe stopped (exit code: 3)."},
      {"echo '   ' >&2; exit 255", "ffprobe stopped (exit code: 255)."},
      // A signal, not the last words, is why it stopped.
      {"echo 'half done' >&2; kill -KILL $$", "ffprobe stopped (killed by signal 9: Killed)."},
      {"kill -SEGV $$", "ffprobe stopped (killed by signal 11: Segmentation fault)."},
  };
  for (const auto& c : cases) {
    auto result = run_script(dir, "ffprobe", c.script);
    if (!c.error) {
      ASSERT_TRUE(result.has_value()) << c.script << ": " << error_text(result.error());
      EXPECT_EQ(result->stderr_tail, "warning\n");
    } else {
      ASSERT_FALSE(result.has_value()) << c.script;
      EXPECT_EQ(error_text(result.error()), *c.error) << c.script;
    }
  }
  EXPECT_TRUE(no_children_left());
}

// A reader sees every line of standard error, the last one without a line feed too, and the
// message is made of what it keeps.
TEST(ProgramRunnerTest, StderrReaderChoosesTheTail) {
  ScratchFolder dir;
  auto program = dir.write("ffmpeg",
                           "#!/bin/sh\nprintf '[info] one\\n[error] two\\r\\n[info] three' >&2; "
                           "exit \"$1\"\n",
                           true);
  std::vector<std::string> seen;
  const StderrReader keep_errors = [&seen](std::string_view line) -> std::optional<std::string> {
    seen.emplace_back(line);
    if (!line.starts_with("[error] ")) return std::nullopt;
    return std::string(line.substr(8));
  };
  const std::vector<std::string> fails = {"1"}, works = {"0"};
  auto failed = run_program(program, fails, context_with({}), nullptr, keep_errors);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(error_text(failed.error()), "ffmpeg: two");
  EXPECT_THAT(seen, ElementsAre("[info] one", "[error] two", "[info] three"));
  auto worked = run_program(program, works, context_with({}), nullptr, keep_errors);
  ASSERT_TRUE(worked.has_value());
  EXPECT_EQ(worked->stderr_tail, "two\n");
}

TEST(ProgramRunnerTest, CannotStart) {
  ScratchFolder dir;
  auto plain = dir.write("plain", "#!/bin/sh\nexit 0\n", false);
  struct {
    path program;
    std::string error;
  } cases[] = {
      {plain, "Couldn't start plain: Permission denied"},
      {dir.path() / "absent", "Couldn't start absent: No such file or directory"},
  };
  for (const auto& c : cases) {
    auto result = run_program(c.program, {}, context_with({}));
    ASSERT_FALSE(result.has_value()) << c.program;
    EXPECT_EQ(error_text(result.error()), c.error);
  }
}

TEST(ProgramRunnerTest, ArgumentsPassUnchanged) {
  // No shell sees them: quotes, spaces, globs and semicolons arrive as they are.
  std::vector<std::string> args = {"-c", "printf '%s|' \"$@\"", "sh", "a b", "*", "$HOME", ";x",
                                   ""};
  auto result = run_program("/bin/sh", args, context_with({}));
  ASSERT_TRUE(result.has_value()) << error_text(result.error());
  EXPECT_EQ(result->stdout_bytes, "a b|*|$HOME|;x||");
}

TEST(ProgramRunnerTest, LinesReachTheHandler) {
  ScratchFolder dir;
  std::vector<std::string> lines;
  LineHandler collect = [&](std::string_view line) { lines.emplace_back(line); };
  auto result = run_script(dir, "lines", "printf 'a\\r\\nb\\n\\nc\\r'", collect);
  ASSERT_TRUE(result.has_value()) << error_text(result.error());
  // The carriage return of a last line without a line feed is the line's own.
  EXPECT_THAT(lines, ElementsAre("a", "b", "", "c\r"));
  EXPECT_EQ(result->stdout_bytes, "");
}

TEST(ProgramRunnerTest, InvalidLineEndsDeliveryButTheChildFinishes) {
  ScratchFolder dir;
  std::vector<std::string> lines;
  LineHandler collect = [&](std::string_view line) { lines.emplace_back(line); };
  // After the bad line, far more than a pipe holds: the child must not stall on it.
  auto result =
      run_script(dir, "bad", "printf 'ok\\n\\377\\nlater\\n'; head -c 2000000 /dev/zero", collect);
  ASSERT_TRUE(result.has_value()) << error_text(result.error());
  EXPECT_THAT(lines, ElementsAre("ok"));
}

TEST(ProgramRunnerTest, BothStreamsDrainedTogether) {
  ScratchFolder dir;
  // Each stream gets more than a pipe holds, interleaved, so reading one alone would deadlock.
  auto result = run_script(dir, "loud",
                           "i=0; while [ $i -lt 40 ]; do head -c 10000 /dev/zero | tr '\\0' o; "
                           "head -c 10000 /dev/zero | tr '\\0' e >&2; i=$((i+1)); done; printf "
                           "'\\342\\202\\254end' >&2");
  ASSERT_TRUE(result.has_value()) << error_text(result.error());
  EXPECT_TRUE(result->stdout_bytes == std::string(400000, 'o')) << result->stdout_bytes.size();
  EXPECT_TRUE(result->stderr_tail == std::string(1994, 'e') + "\u20ac" + "end")
      << result->stderr_tail.size();
}

TEST(ProgramRunnerTest, StderrTail) {
  const std::string euro = "\u20ac";  // three bytes
  struct {
    std::string bytes;
    std::string tail;
  } cases[] = {
      {"short", "short"},
      {std::string(2000, 'x'), std::string(2000, 'x')},
      {std::string(3000, 'a') + std::string(2000, 'b'), std::string(2000, 'b')},
      // The cut falls inside the euro sign: moved back to its first byte.
      {std::string(100, 'a') + euro + std::string(1999, 'b'), euro + std::string(1999, 'b')},
      {std::string(100, 'a') + euro + std::string(1998, 'b'), euro + std::string(1998, 'b')},
      // Invalid bytes are replaced before the cut.
      {"a\xff"
       "b",
       "a\uFFFD"
       "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stderr_tail(c.bytes), c.tail) << c.bytes.size() << " bytes";
  }
}

// A child that starts a long sleep in the background, writes its number to `pid_file`, says
// "ready" and waits. The sleep outlasts the test's time limit: a run that waited for it would
// never come back.
std::string lingering_script(const path& pid_file) {
  return "sleep 900 & echo $! > '" + pid_file.string() + "'; echo ready; wait";
}

// The process numbered in `pid_file` has ended: killed, and at most waiting for whoever adopted
// it to reap it. The wait is for the kernel to finish the killed process, on a busy machine
// maybe seconds; the ceiling is for a process that was never killed.
bool ended(const path& pid_file) {
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  if (pid <= 0) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    if (text.empty() || text.find(") Z ") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ProgramRunnerTest, CancelKillsAtOnceAndReaps) {
  ScratchFolder dir;
  auto pid_file = dir.path() / "grandchild";
  std::stop_source source;
  // Cancelled once the child is surely running, so that the kill, not the start, is tested.
  auto cancel_when_ready = [&](std::string_view line) {
    if (line == "ready") source.request_stop();
  };
  // That the run comes back at all shows the kill: the child waits for a sleep of 15 minutes.
  auto result =
      run_script(dir, "slow", lingering_script(pid_file), cancel_when_ready, source.get_token());
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is_cancelled());
  EXPECT_TRUE(no_children_left());
  // Something the child started must go too, or it would go on writing after a cancel.
  EXPECT_TRUE(ended(pid_file));
}

TEST(ProgramRunnerTest, HandlerThatThrowsLeavesNoChildRunning) {
  ScratchFolder dir;
  auto pid_file = dir.path() / "grandchild";
  struct Thrown {};
  auto throw_when_ready = [](std::string_view line) {
    if (line == "ready") throw Thrown{};
  };
  EXPECT_THROW((void)run_script(dir, "slow", lingering_script(pid_file), throw_when_ready), Thrown);
  EXPECT_TRUE(no_children_left());
  EXPECT_TRUE(ended(pid_file));
}

TEST(ProgramRunnerTest, CancelledBeforeStartRunsNothing) {
  ScratchFolder dir;
  auto marker = dir.path() / "ran";
  std::stop_source source;
  source.request_stop();
  auto result =
      run_script(dir, "never", "touch '" + marker.string() + "'", nullptr, source.get_token());
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is_cancelled());
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ProgramRunnerTest, ChildInheritsNoDescriptorOfOurs) {
  int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaky, 0);
  // ls opens one descriptor of its own (3) to read the folder.
  std::vector<std::string> args = {"/proc/self/fd"};
  auto result = run_program("/bin/ls", args, context_with({}));
  ::close(leaky);
  ASSERT_TRUE(result.has_value()) << error_text(result.error());
  EXPECT_EQ(result->stdout_bytes, "0\n1\n2\n3\n");
}

// A child that waits for good (on a named pipe no one writes) is killed at its time limit and
// reaped; the run says it took too long.
TEST(ProgramRunnerTest, TimeLimitEndsAChildThatNeverEnds) {
  ScratchFolder dir;
  const path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto program = dir.write("ffprobe", "#!/bin/sh\nexec cat '" + fifo.string() + "'\n", true);
  const ChildLimits limits{.time = std::chrono::milliseconds(100)};

  auto run = run_program(program, {}, context_with({}), nullptr, nullptr, limits);
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(error_text(run.error()), "ffprobe took too long and was stopped.");
  auto captured = capture_program(program, {}, {}, limits);
  ASSERT_FALSE(captured.has_value());
  EXPECT_EQ(error_text(captured.error()), "ffprobe took too long and was stopped.");
  EXPECT_TRUE(no_children_left());

  // Within its limit a child ends as it would without one.
  auto quick = run_program("/bin/sh", std::vector<std::string>{"-c", "echo done"}, context_with({}),
                           nullptr, nullptr, {.time = std::chrono::minutes(5)});
  ASSERT_TRUE(quick.has_value()) << error_text(quick.error());
  EXPECT_EQ(quick->stdout_bytes, "done\n");
}

// What happens to a running child when the process that runs it is killed outright: the
// child is killed too, rather than left reading a pipe or writing an output for no one. A
// process of the test's own is that parent, under another that stands in for init (a
// subreaper), so that the orphan is its to wait for and tell how it ended.
TEST(ProgramRunnerTest, ChildIsKilledWithItsParent) {
  ScratchFolder dir;
  const path pid_file = dir / "child";
  // Lives 30 seconds unless killed, writes its number first and then says it is running.
  auto program = dir.write(
      "ffmpeg", "#!/bin/sh\necho $$ > '" + pid_file.string() + "'\necho ready\nexec sleep 30\n",
      true);
  const pid_t reaper = ::fork();
  ASSERT_GE(reaper, 0);
  if (reaper == 0) {
    // Nothing here may fail the test from this process; its exit code tells.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) ::_exit(2);
    int ready[2];
    if (::pipe(ready) != 0) ::_exit(2);
    const pid_t parent = ::fork();
    if (parent == 0) {
      const LineHandler tell = [&](std::string_view line) {
        if (line == "ready" && ::write(ready[1], "r", 1) != 1) ::_exit(2);
      };
      (void)run_program(program, {}, context_with({}), tell);
      ::_exit(0);
    }
    ::close(ready[1]);
    char r = 0;
    if (::read(ready[0], &r, 1) != 1) ::_exit(3);
    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    char number[32] = {};
    const int fd = ::open(pid_file.c_str(), O_RDONLY);
    if (fd < 0 || ::read(fd, number, sizeof number - 1) <= 0) ::_exit(4);
    int status = 0;
    if (::waitpid(static_cast<pid_t>(std::atoi(number)), &status, 0) < 0) ::_exit(5);
    ::_exit(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 0 : 6);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(reaper, &status, 0), reaper);
  ASSERT_TRUE(WIFEXITED(status));
  // 6: the child lived on after its parent, to the end of its sleep.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ProgramRunnerTest, CaptureKeepsEverythingWhateverTheEnd) {
  std::vector<std::string> args = {"-c", "echo out; echo err >&2; exit 7"};
  auto result = capture_program("/bin/sh", args, {});
  ASSERT_TRUE(result.has_value()) << error_text(result.error());
  EXPECT_EQ(result->stdout_bytes, "out\n");
  EXPECT_EQ(result->stderr_bytes, "err\n");
  EXPECT_EQ(result->exit, (ChildExit{ChildExit::Kind::exited, 7}));

  auto missing = capture_program("/nonexistent/program", {}, {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), CoreError::Kind::Io);
}

TEST(ProgramRunnerTest, ExitStatusText) {
  using K = ChildExit::Kind;
  EXPECT_EQ(exit_status_text({K::exited, 3}), "exit code: 3");
  EXPECT_EQ(exit_status_text({K::exited, 0xC0000005u}), "exit code: 0xc0000005");
  EXPECT_EQ(exit_status_text({K::signalled, 15}), "killed by signal 15: Terminated");
}

}  // namespace
}  // namespace tovik
