#include "core/base/publishing.hpp"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/base/output_file.hpp"
#include "core/base/staged_folder.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

class PublishingTest : public ::testing::Test {
 protected:
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder_))
      found.insert(entry.path().filename().native());
    return found;
  }
  // A file (or, with `folder`, a folder holding one file) last changed `age` seconds ago.
  fs::path make(const std::string& name, std::time_t age, bool folder = false) const {
    const fs::path path = folder_ / name;
    const std::time_t when = std::time(nullptr) - age;
    const timespec times[2] = {{when, 0}, {when, 0}};
    if (folder) {
      fs::create_directory(path);
      std::ofstream(path / "Frame 0001.png") << "frame";
      ::utimensat(AT_FDCWD, (path / "Frame 0001.png").c_str(), times, 0);
    } else {
      std::ofstream(path) << "partial";
    }
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
  }

  testing::ScratchFolder scratch_;
  fs::path folder_ = scratch_.path();
};

// The pid of a process that has ended and been reaped.
pid_t gone_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST_F(PublishingTest, TemporaryNamesCarryThePidAndTheExtension) {
  const std::string name = temporary_name("/out/clip frames.mp4");
  EXPECT_TRUE(name.starts_with(".tovik-" + std::to_string(::getpid()) + "-")) << name;
  EXPECT_TRUE(name.ends_with(".part.mp4")) << name;
  EXPECT_TRUE(is_temporary_name(name));
  EXPECT_NE(temporary_name("/out/a.mp4"), temporary_name("/out/a.mp4"));
  EXPECT_TRUE(temporary_name("/out/pages").ends_with(".part"));
}

// The pid is asked of the system once: a forked child must still name its own.
TEST_F(PublishingTest, AForkedChildNamesItsOwnPid) {
  (void)temporary_name("/out/a.png");  // the parent's pid is known from here on
  const pid_t child = ::fork();
  if (child == 0) {
    const std::string own = std::to_string(::getpid());
    const bool named = temporary_name("/out/a.png").starts_with(".tovik-" + own + "-") &&
                       descriptor_path(3) == "/proc/" + own + "/fd/3" &&
                       is_inside_staged_folder("/proc/" + own + "/fd/3/x");
    ::_exit(named ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(PublishingTest, ADescriptorPathComesApartIntoItsDescriptorAndTheRest) {
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
  const struct {
    std::string path;
    int fd;  // -1: not a path through a descriptor of this process
    std::string rest;
  } cases[] = {
      {own + "7", 7, ""},
      {own + "7/", 7, ""},
      {own + "12/.tovik-1-0123456789abcdef.part/doc p1.pdf", 12,
       ".tovik-1-0123456789abcdef.part/doc p1.pdf"},
      {own, -1, ""},
      {own + "x/a", -1, ""},
      {own + "-1/a", -1, ""},
      {own + "1234567890/a", -1, ""},
      {"/proc/1/fd/7/a", -1, ""},
      {"/proc/self/fd/7/a", -1, ""},
      {"/home/u/doc.pdf", -1, ""},
  };
  for (const auto& c : cases) {
    const std::optional<DescriptorPath> split = split_descriptor_path(c.path);
    if (c.fd < 0) {
      EXPECT_FALSE(split) << c.path;
      continue;
    }
    ASSERT_TRUE(split) << c.path;
    EXPECT_EQ(split->fd, c.fd) << c.path;
    EXPECT_EQ(split->rest, c.rest) << c.path;
  }
}

TEST_F(PublishingTest, OnlyOurOwnNamePatternIsATemporary) {
  const struct {
    std::string name;
    bool ours;
  } cases[] = {
      {".tovik-123-0123456789abcdef.part", true},
      {".tovik-123-0123456789abcdef.part.png", true},
      {".tovik-0123456789abcdef.part.pdf", true},  // an earlier version's, without a pid
      {".tovik-123-0123456789abcdef.partial", false},
      {".tovik-123-0123456789ABCDEF.part", false},
      {".tovik-123-0123456789abcde.part", false},
      {".tovik-x-0123456789abcdef.part", false},
      {".tovik-0-0123456789abcdef.part", false},
      {".tovik-123-0123456789abcdef.part.averyveryverylongextension", false},
      {"tovik-123-0123456789abcdef.part", false},
      {".tovik-settings.json", false},
      {"notes.txt", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_temporary_name(c.name), c.ours) << c.name;
}

// A temporary nobody holds goes as soon as its writer is gone, or its pid names a process
// started after it was made; one its writer may still be writing waits half a day unchanged.
TEST_F(PublishingTest, StaleTemporaries) {
  const std::time_t now = 1'000'000'000;
  const std::time_t made = now - 72 * 3600;
  using enum TemporaryLock;
  using enum TemporaryWriter;
  const std::optional<std::time_t> since_unknown;
  const struct {
    const char* name;
    TemporaryLock lock;
    TemporaryWriter writer;
    std::optional<std::time_t> started;
    std::time_t age;
    bool stale;
  } cases[] = {
      {"killed just now", free, gone, since_unknown, 0, true},
      {"killed long ago", free, gone, since_unknown, 48 * 3600, true},
      {"held by a live process, however old", held, gone, since_unknown, 48 * 3600, false},
      {"held by its writer", held, running, made - 60, 48 * 3600, false},
      {"its writer runs", free, running, made - 60, 3600, false},
      {"its writer runs, unchanged half a day", free, running, made - 60, 13 * 3600, true},
      {"its pid was given again", free, running, made + 60, 0, true},
      {"its pid was given again within a second", free, running, made + 1, 0, false},
      {"its pid runs since when is not known", free, running, since_unknown, 3600, false},
      {"no lock to test, writer gone for 50 minutes", TemporaryLock::unknown, gone, since_unknown,
       50 * 60, false},
      {"no lock to test, writer gone for 61 minutes", TemporaryLock::unknown, gone, since_unknown,
       61 * 60, true},
      {"no lock to test, pid given again an hour ago", TemporaryLock::unknown, running, made + 60,
       61 * 60, true},
      {"an earlier version's, 11 hours", free, unnamed, since_unknown, 11 * 3600, false},
      {"an earlier version's, 13 hours", free, unnamed, since_unknown, 13 * 3600, true},
      {"changed in the future", TemporaryLock::unknown, gone, since_unknown, -3600, false},
  };
  for (const auto& c : cases) {
    const TemporaryState state{.lock = c.lock,
                               .writer = c.writer,
                               .writer_started = c.started,
                               .made = made,
                               .changed = now - c.age};
    EXPECT_EQ(is_stale_temporary(state, now), c.stale) << c.name;
  }
}

TEST_F(PublishingTest, SweepRemovesOnlyStaleTemporaries) {
  const std::string gone = std::to_string(gone_pid());
  const std::string alive = std::to_string(::getppid());
  const std::string self = std::to_string(::getpid());
  const std::string hex = "0123456789abcdef";
  make(".tovik-" + gone + "-" + hex + ".part.mp4", 2 * 3600);              // killed run's file
  make(".tovik-" + gone + "-" + "1123456789abcdef.part", 2 * 3600, true);  // killed run's folder
  make(".tovik-2123456789abcdef.part.png", 24 * 3600);                     // an old version's
  make(".tovik-" + gone + "-" + "3123456789abcdef.part.mp4", 0);           // killed just now
  // A folder whose own time is old and whose newest frame is new.
  const fs::path busy = make(".tovik-" + gone + "-" + "4123456789abcdef.part", 2 * 3600, true);
  std::ofstream(busy / "Frame 0002.png") << "new frame";
  make(".tovik-" + alive + "-" + "5123456789abcdef.part.mp4", 3600);         // a live copy's
  make(".tovik-" + alive + "-" + "8123456789abcdef.part", 13 * 3600, true);  // abandoned
  make(".tovik-" + self + "-" + "6123456789abcdef.part.mp4", 48 * 3600);     // our own
  make(".tovik-3123456789abcdef.part.png", 3600);                            // old version, recent
  make("notes.txt", 48 * 3600);
  make(".tovik-settings", 48 * 3600);
  // Links are never followed: neither to a file nor to a folder of the user's.
  const fs::path link = folder_ / (".tovik-" + gone + "-7123456789abcdef.part");
  fs::create_symlink(folder_ / "notes.txt", link);
  const fs::path kept = make("kept", 48 * 3600, true);
  const fs::path folder_link = folder_ / (".tovik-" + gone + "-9123456789abcdef.part");
  fs::create_symlink(kept, folder_link);
  // Another user's entry under our names stays, as far as this test can make one.
  const fs::path theirs = make(".tovik-" + gone + "-a123456789abcdef.part", 48 * 3600, true);
  const bool made_theirs = ::chown(theirs.c_str(), 65534, 65534) == 0;

  sweep_stale_temporaries(folder_);
  std::set<std::string> expected = {
      ".tovik-" + alive + "-5123456789abcdef.part.mp4",
      ".tovik-" + self + "-6123456789abcdef.part.mp4",
      ".tovik-3123456789abcdef.part.png",
      "notes.txt",
      ".tovik-settings",
      "kept",
      link.filename().native(),
      folder_link.filename().native(),
  };
  if (made_theirs) expected.insert(theirs.filename().native());
  EXPECT_EQ(names(), expected);
  EXPECT_TRUE(fs::exists(kept / "Frame 0001.png"));
  if (made_theirs) {
    EXPECT_TRUE(fs::exists(theirs / "Frame 0001.png"));
  }
  // A folder that cannot be listed is passed over.
  sweep_stale_temporaries(folder_ / "no such folder");
}

// Sets the times of `path` and of everything inside it `age` seconds back.
void set_back(const fs::path& path, std::time_t age) {
  const std::time_t when = std::time(nullptr) - age;
  const timespec times[2] = {{when, 0}, {when, 0}};
  for (const auto& entry : fs::recursive_directory_iterator(path))
    ::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A child process writing results in `folder` as a conversion does: a file and a folder of
// frames, both unpublished. It says so on `ready`, then waits for `go` to close and dies as if
// killed, leaving them behind.
pid_t start_writer(const fs::path& folder, int ready[2], int go[2]) {
  const pid_t child = ::fork();
  if (child != 0) {
    ::close(ready[1]);
    ::close(go[0]);
    return child;
  }
  ::close(ready[0]);
  ::close(go[1]);
  auto file = OutputFile::create(folder / "clip.mp4");
  auto frames = StagedFolder::create(folder / "clip frames");
  if (!file || !file->write("partial") || !frames) ::_exit(1);
  auto frame = OutputFile::create(frames->temporary_path() / "Frame 0001.png");
  if (!frame || !frame->write("frame") || !frame->publish()) ::_exit(1);
  char byte = 'r';
  if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
  while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
  }
  ::raise(SIGKILL);
  ::_exit(1);
}

// What a run killed while it wrote leaves goes at the next sweep, however recent; while its
// writer lives it stays, however old it looks.
TEST_F(PublishingTest, SweepRemovesAKilledRunsTemporariesAtOnceAndNoLiveOnes) {
  int ready[2];
  int go[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  const pid_t writer = start_writer(folder_, ready, go);
  ASSERT_GT(writer, 0);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the writer made nothing";
  ::close(ready[0]);
  const std::string prefix = fmt::format(".tovik-{}-", writer);
  auto writers_entries = [&] {
    size_t count = 0;
    for (const std::string& name : names())
      count += name.starts_with(prefix) ? 1 : 0;
    return count;
  };
  ASSERT_EQ(writers_entries(), 2u) << "one hideout for the file, one for the folder";
  for (const std::string& name : names())
    set_back(folder_ / name, 48 * 3600);

  sweep_stale_temporaries(folder_);
  EXPECT_EQ(writers_entries(), 2u) << "a live writer's temporaries were removed";

  // Killed; ended, but not yet reaped by its parent.
  ::close(go[1]);
  siginfo_t ended{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(writer), &ended, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(ended.si_status, SIGKILL);
  for (const std::string& name : names())
    set_back(folder_ / name, 0);
  sweep_stale_temporaries(folder_);
  EXPECT_EQ(names(), std::set<std::string>{});
  ::waitpid(writer, nullptr, 0);
}

TEST_F(PublishingTest, FolderFallbackNeverReplaces) {
  fs::create_directory(folder_ / "built");
  std::ofstream(folder_ / "built" / "page 1.pdf") << "page";
  std::ofstream(folder_ / "taken") << "theirs";
  auto refused = rename_no_replace(folder_ / "built", folder_ / "taken", false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().io_code(), std::errc::file_exists);
  ASSERT_TRUE(rename_no_replace(folder_ / "built", folder_ / "done", false).has_value());
  EXPECT_TRUE(fs::exists(folder_ / "done" / "page 1.pdf"));
}

TEST_F(PublishingTest, WithoutAReservationATakenNameStaysAFailure) {
  std::ofstream(folder_ / "tmp") << "ours";
  std::ofstream(folder_ / "result.txt") << "theirs";
  auto published = publish_under_free_name(folder_ / "tmp", folder_ / "result.txt");
  ASSERT_FALSE(published.has_value());
  EXPECT_EQ(published.error().io_code(), std::errc::file_exists);
  auto free = publish_under_free_name(folder_ / "tmp", folder_ / "free.txt");
  ASSERT_TRUE(free.has_value());
  EXPECT_EQ(*free, folder_ / "free.txt");
  const int fd = ::open(free->c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(flush_fd(fd).has_value());
  ::close(fd);
  EXPECT_FALSE(flush_fd(fd).has_value());
}

}  // namespace
}  // namespace tovik
