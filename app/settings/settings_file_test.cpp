/*
 * Runs loading and saving against real files in a scratch folder, comparing what lands on the disk
 * byte for byte with `settings_file_text`. The first tests cover what is accepted, what falls back
 * to the defaults and how a save fails. The last one checks that a save is atomic: it starts this
 * same binary again as a child that saves two records in turn without end, kills it at varying
 * moments and expects the file to hold one record whole. Parent and child share only the settings
 * path, passed in an environment variable, and a ".started" marker file.
 */
#include "app/settings/settings_file.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/testing/scratch_folder.hpp"

// POSIX leaves this declaration to the program. It stands outside the namespace so that it names
// the C library's variable and not one of tovik's.
extern char** environ;

namespace tovik {
namespace {

namespace fs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
 protected:
  static void write(const fs::path& path, const std::string& bytes) {
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before the caller goes on. Opening it truncates, so each table case replaces the one before.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A missing file reads as "" just as an empty one does; tests that must tell them apart use
  // `fs::exists`.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  testing::ScratchFolder scratch_;
  // Initialised from `scratch_`, so it must stay declared after it.
  fs::path folder_ = scratch_.path();
};

TEST_F(SettingsFileTest, FilesThatReadAndFilesThatGiveTheDefaults) {
  AppSettings island_off = default_settings();
  island_off.island = false;
  AppSettings tuned = default_settings();
  // The file form is flat: its "quality" key lands in `output.quality`. Keys left out of the
  // document keep their defaults, which is why only the changed fields are set here.
  tuned.output.quality = 60;
  tuned.parallel = 1;
  struct {
    const char* bytes;
    // A `default_settings()` result bound to this reference in the braces below lives as long as
    // the array does.
    const AppSettings& expected;
  } cases[] = {
      {R"({"island": false})", island_off},
      {" \n\t{\"island\": false}\r\n ", island_off},
      {R"({"parallel": 1, "quality": 60, "extra": true})", tuned},
      // Unreadable: every setting, the valid ones too, takes its default.
      {R"({"quality": 300, "parallel": 1})", default_settings()},
      {R"({"squeeze": "huge", "island": false})", default_settings()},
      {R"({"parallel": -1, "island": false})", default_settings()},
      {R"({"gestures": null, "island": false})", default_settings()},
      {"\xEF\xBB\xBF{\"island\": false}", default_settings()},
      {R"({"island": false} x)", default_settings()},
      {R"({"island": false}{})", default_settings()},
      {R"({"island": false)", default_settings()},
      {R"(["island"])", default_settings()},
      {"", default_settings()},
  };
  fs::path path = folder_ / "settings.json";
  for (const auto& c : cases) {
    write(path, c.bytes);
    EXPECT_EQ(load_settings(path), c.expected) << c.bytes;
    EXPECT_EQ(read(path), c.bytes) << "loading never writes";
  }
}

// The two cases take different ways to the defaults: opening the missing file fails, while a
// folder opens for reading and is then turned down by the regular-file check.
TEST_F(SettingsFileTest, MissingFileOrAFolderGivesTheDefaults) {
  EXPECT_EQ(load_settings(folder_ / "settings.json"), default_settings());
  fs::create_directory(folder_ / "settings.json");
  EXPECT_EQ(load_settings(folder_ / "settings.json"), default_settings());
}

TEST_F(SettingsFileTest, SaveCreatesTheFolderAndLeavesNoTemporaryFile) {
  // Two levels of folder are missing here, and the save has to create both.
  fs::path path = folder_ / "config" / "app.tovik.desktop" / "settings.json";
  AppSettings s = default_settings_for(3);
  s.excluded_apps = {"krita"};
  ASSERT_TRUE(save_settings(s, path));
  EXPECT_EQ(read(path), *settings_file_text(s));
  EXPECT_FALSE(fs::exists(path.parent_path() / "settings.json.tmp"));
  EXPECT_EQ(load_settings(path), s);
}

// Nothing of the old document is merged in: loading takes the known keys into the struct, and
// saving writes only the struct, so "theme" is lost at the first save while the island value is
// carried over.
TEST_F(SettingsFileTest, SaveReplacesTheFileAndDropsKeysItDoesNotKnow) {
  fs::path path = folder_ / "settings.json";
  write(path, R"({"island": false, "theme": "dark"})");
  AppSettings s = load_settings(path);
  s.output.quality = 70;
  ASSERT_TRUE(save_settings(s, path));
  EXPECT_EQ(read(path), *settings_file_text(s));
  EXPECT_EQ(read(path).find("theme"), std::string::npos);
}

// The extension is replaced, or added where there is none, so both names give the same temporary
// file.
TEST_F(SettingsFileTest, TemporaryPathReplacesTheExtension) {
  EXPECT_EQ(temporary_settings_path("/c/settings.json"), fs::path("/c/settings.json.tmp"));
  EXPECT_EQ(temporary_settings_path("/c/settings"), fs::path("/c/settings.json.tmp"));
}

// A link put where the temporary goes leads no write to the file it points at.
TEST_F(SettingsFileTest, ALinkAtTheTemporaryIsNotFollowed) {
  write(folder_ / "precious", "the user's own");
  fs::create_symlink(folder_ / "precious", folder_ / "settings.json.tmp");
  // Opening the temporary with O_NOFOLLOW fails on the link, so the save ends before a byte is
  // written. The clean-up then unlinks the link itself and not its target.
  EXPECT_FALSE(save_settings(default_settings(), folder_ / "settings.json"));
  std::ifstream in(folder_ / "precious");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's own");
}

TEST_F(SettingsFileTest, SaveFailures) {
  // The folder cannot be made: a file stands where it would go.
  write(folder_ / "blocker", "x");
  // The parent folder of this path is the file "blocker" itself, so the save ends at creating the
  // folder, before any temporary is opened.
  auto no_folder = save_settings(default_settings(), folder_ / "blocker" / "settings.json");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().kind(), CoreError::Kind::Io);
  EXPECT_EQ(error_text(no_folder.error()), "Couldn't create the folder blocker: Not a directory.");

  // The rename cannot replace a folder: the settings fail whole, and no temporary stays behind.
  fs::create_directory(folder_ / "settings.json");
  // A regular file cannot be renamed over a folder, so this save gets through writing and flushing
  // the temporary and fails only at the last step.
  fs::create_directory(folder_ / "settings.json" / "inside");
  auto no_rename = save_settings(default_settings(), folder_ / "settings.json");
  ASSERT_FALSE(no_rename);
  EXPECT_EQ(error_text(no_rename.error()), "Couldn't write settings.json: Is a directory.");
  EXPECT_FALSE(fs::exists(folder_ / "settings.json.tmp"));

  // A value that cannot be written as JSON writes nothing.
  AppSettings bad = default_settings();
  // The byte 0xFE occurs nowhere in valid UTF-8, so the path cannot become a JSON string.
  bad.output.ffmpeg_path = std::string("/opt/\xfe");
  auto not_json = save_settings(bad, folder_ / "other.json");
  ASSERT_FALSE(not_json);
  EXPECT_EQ(not_json.error().kind(), CoreError::Kind::Message);
  EXPECT_FALSE(fs::exists(folder_ / "other.json"));
  EXPECT_FALSE(fs::exists(folder_ / "other.json.tmp"));
}

// The two records the saving child alternates between.
AppSettings record(bool first) {
  AppSettings s = default_settings_for(4);
  s.island = first;
  // The lengths differ widely, 40 long names against 3 short ones, so a file cut short or a mix of
  // the two records equals neither.
  s.excluded_apps.assign(first ? 40 : 3, first ? "a-long-program-name" : "b");
  return s;
}

constexpr const char* kLoopVariable = "TOVIK_SETTINGS_SAVE_LOOP";

// Not a test of its own: the body of the child process of the kill test below, which starts
// this binary again with only this test selected and the settings path in the environment.
TEST(SettingsFileChild, SavesInALoop) {
  const char* path = std::getenv(kLoopVariable);
  // In an ordinary run of the whole binary the variable is unset and the endless loop below is
  // never entered.
  if (path == nullptr) GTEST_SKIP() << "runs only as the kill test's child";
  for (unsigned n = 0;; ++n) {
    // A failed save ends the child with a normal exit status, which the parent can tell from death
    // by its own signal.
    if (!save_settings(record(n % 2 == 0), path)) std::_Exit(3);
    // Written only once the first save has returned, so when the parent sees the marker a complete
    // settings.json already exists.
    if (n == 0) std::ofstream(std::string(path) + ".started") << "1";
  }
}

TEST_F(SettingsFileTest, KilledWhileSavingTheFileAlwaysReadsBackWhole) {
  fs::path path = folder_ / "settings.json";
  const std::string first = *settings_file_text(record(true));
  const std::string second = *settings_file_text(record(false));
  std::string variable = std::string(kLoopVariable) + "=" + path.native();
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e)
    env_text.emplace_back(*e);
  env_text.push_back(variable);
  // The pointers are taken only after `env_text` has its last element: a later push_back could
  // move the strings and leave them dangling. Both this array and `argv` must end in a null
  // pointer.
  std::vector<char*> envp;
  for (auto& e : env_text)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  // The link gives the path of the running test binary, wherever it was started from.
  std::string self = fs::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=SettingsFileChild.SavesInALoop";
  char* argv[] = {self.data(), filter.data(), nullptr};

  // The child's own report would only clutter this test's output.
  posix_spawn_file_actions_t quiet;
  ::posix_spawn_file_actions_init(&quiet);
  ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  // The fixed seed gives the same sequence of delays in every run, though where in a save each
  // kill lands still depends on scheduling.
  std::mt19937 random(20261216);
  for (int round = 0; round < 8; ++round) {
    // A marker left by the round before would end the wait below at once, before the new child had
    // saved anything. In the first round there is none, and removing a missing file is no error.
    fs::remove(folder_ / "settings.json.started");
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), &quiet, nullptr, argv, envp.data()), 0);
    // Waiting for the first save is a poll of the child's own progress, not a timing guess.
    while (!fs::exists(folder_ / "settings.json.started"))
      std::this_thread::yield();
    // Between 0 and 19,999 microseconds, so that the kills fall at different steps of a save.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ::kill(child, SIGKILL);
    // Waiting for the child to be gone comes before the read, so nothing can still be changing the
    // file.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself, status " << status;
    // The temporary of an interrupted save may remain and is not checked; the next child's save
    // truncates it and writes it afresh.
    std::string bytes = read(path);
    EXPECT_TRUE(bytes == first || bytes == second)
        << "round " << round << ": " << bytes.size() << " bytes";
  }
  ::posix_spawn_file_actions_destroy(&quiet);
}

}  // namespace
}  // namespace tovik
