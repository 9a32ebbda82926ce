#include "core/base/publishing.hpp"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST_F(PublishingTest, StaleIsAGoneWritersAfterAnHourAndAnyAfterHalfADay) {
  const std::time_t now = 1'000'000'000;
  const struct {
    bool gone;
    std::time_t age;
    bool stale;
  } cases[] = {
      {true, 50 * 60, false},    {true, 61 * 60, true},    {false, 61 * 60, false},
      {false, 11 * 3600, false}, {false, 13 * 3600, true}, {true, -3600, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_stale_temporary(c.gone, now - c.age, now), c.stale) << c.gone << " " << c.age;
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
  make(".tovik-" + gone + "-" + "3123456789abcdef.part.mp4", 60);          // just now: kept
  // A folder whose own time is old, but whose frames are still being written.
  const fs::path busy = make(".tovik-" + gone + "-" + "4123456789abcdef.part", 2 * 3600, true);
  std::ofstream(busy / "Frame 0002.png") << "new frame";
  make(".tovik-" + alive + "-" + "5123456789abcdef.part.mp4", 3600);      // a live copy's
  make(".tovik-" + self + "-" + "6123456789abcdef.part.mp4", 48 * 3600);  // our own
  make(".tovik-3123456789abcdef.part.png", 3600);                         // old version, recent
  make("notes.txt", 48 * 3600);
  make(".tovik-settings", 48 * 3600);
  const fs::path link = folder_ / (".tovik-" + gone + "-7123456789abcdef.part");
  fs::create_symlink(folder_ / "notes.txt", link);

  sweep_stale_temporaries(folder_);
  EXPECT_EQ(names(), (std::set<std::string>{
                         ".tovik-" + gone + "-3123456789abcdef.part.mp4",
                         ".tovik-" + gone + "-4123456789abcdef.part",
                         ".tovik-" + alive + "-5123456789abcdef.part.mp4",
                         ".tovik-" + self + "-6123456789abcdef.part.mp4",
                         ".tovik-3123456789abcdef.part.png",
                         "notes.txt",
                         ".tovik-settings",
                         link.filename().native(),
                     }));
  // A folder that cannot be listed is passed over.
  sweep_stale_temporaries(folder_ / "no such folder");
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
