// What another user of a shared folder can do to the sources of a conversion or a tool by
// swapping their names while the work runs, and what the files a drawing links to do to the
// results' permission bits. End to end through the conversions and the tools.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/convert/file_conversion.hpp"
#include "core/convert/tool_runner.hpp"
#include "core/media/testing/real_clips.hpp"
#include "core/testing/exchange_loop.hpp"
#include "core/testing/scratch_folder.hpp"
#include "core/text/text_file.hpp"

namespace tovik {
namespace {
// Named, since a unity build puts this file beside others with helpers of the same names.
namespace swapped_sources {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The first entry of a ZIP archive, read back with an independent reader.
std::string first_entry(const fs::path& archive) {
  unzFile zip = unzOpen64(archive.c_str());
  if (!zip) return "not an archive";
  std::string bytes;
  if (unzGoToFirstFile(zip) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
    char block[4096];
    for (int n; (n = unzReadCurrentFile(zip, block, sizeof block)) > 0;)
      bytes.append(block, static_cast<size_t>(n));
    unzCloseCurrentFile(zip);
  }
  unzClose(zip);
  return bytes;
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// The user's umask of 022 for as long as it lives, so a result's bits are those its sources allow.
class Umask022 {
 public:
  Umask022() : old_(::umask(022)) {}
  ~Umask022() { ::umask(old_); }

 private:
  mode_t old_;
};

// A shared source in a folder of mode 0777 without the sticky bit, which its owner, `nobody`,
// keeps exchanging with a link to the user's private file while the user converts it: every
// result holds either the shared file's content, or the private file's and is then closed to
// others (0600 under a umask of 022).
TEST(SwappedSourcesTest, ANeighbourSwappingASharedSourceForALinkNeverOpensTheUsersFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  testing::ScratchFolder dir;
  const Umask022 umask;
  ::chmod(dir.path().c_str(), 0711);
  const fs::path own = dir.make_folder("own");
  const fs::path shared = dir.make_folder("shared");
  ::chmod(own.c_str(), 0700);
  ::chmod(shared.c_str(), 0777);
  testing::RealClips clips;

  struct Case {
    const char* name;
    const char* shared_name;
    const char* private_name;
    std::function<bool()> make;  // writes the two files; false when the case cannot run here
    std::function<Result<std::vector<fs::path>>(const fs::path&)> run;
    // Whether a result holds the private file's content rather than the shared one's.
    std::function<bool(const fs::path&)> holds_private;
  };
  auto text_files = [&](const char* shared_name, const char* private_name) {
    return [&, shared_name, private_name] {
      return write_text_file(shared / shared_name, "the neighbour's shared words") &&
             write_text_file(own / private_name, "the user's private diary");
    };
  };
  auto tool_outputs = [](Result<ToolOutcome> run) -> Result<std::vector<fs::path>> {
    if (!run) return fail(std::move(run.error()));
    return std::move(run->outputs);
  };
  const Case cases[] = {
      {"text to web page", "notes.txt", "secret.txt", text_files("notes.txt", "secret.txt"),
       [](const fs::path& source) {
         return convert_file(source, Format::html, standalone_context({}));
       },
       [](const fs::path& result) {
         return read(result).find("private diary") != std::string::npos;
       }},
      {"Markdown to web page", "readme.md", "secret.md", text_files("readme.md", "secret.md"),
       [](const fs::path& source) {
         return convert_file(source, Format::html, standalone_context({}));
       },
       [](const fs::path& result) {
         return read(result).find("private diary") != std::string::npos;
       }},
      {"zip", "list.txt", "keys.txt", text_files("list.txt", "keys.txt"),
       [&](const fs::path& source) {
         return tool_outputs(
             execute_tool(ToolRequest{requests::Zip{{source}}}, standalone_context({})));
       },
       [](const fs::path& result) { return first_entry(result) == "the user's private diary"; }},
      {"sound to MP3", "song.wav", "private.wav",
       [&] {
         if (!clips.installed()) return false;
         fs::copy_file(clips.make("short.wav", {"-f", "lavfi", "-i", "sine=duration=0.5"}),
                       shared / "song.wav");
         fs::copy_file(clips.make("long.wav", {"-f", "lavfi", "-i", "sine=duration=2"}),
                       own / "private.wav");
         return true;
       },
       [](const fs::path& source) {
         return convert_file(source, Format::mp3, standalone_context({}));
       },
       [](const fs::path& result) { return testing::RealClips::probe(result).duration > 1; }},
  };
  // Enough runs that a build which looks at the name again after its first look gives some
  // results of the private file that others may read: in trials, one to four of sixteen.
  constexpr int kRuns = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.make()) continue;
    const fs::path source = shared / c.shared_name;
    const fs::path secret = own / c.private_name;
    const fs::path link = shared / (std::string("link-") + c.shared_name);
    ::chmod(secret.c_str(), 0600);
    ASSERT_EQ(::chown(source.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ::chmod(source.c_str(), 0644);
    ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    int shared_results = 0;
    int private_results = 0;
    {
      const testing::ExchangeLoop loop(source, link, nobody->pw_uid, nobody->pw_gid);
      ASSERT_TRUE(loop.running());
      for (int run = 0; run < kRuns; ++run) {
        Result<std::vector<fs::path>> results = c.run(source);
        // A run that fails leaves nothing to look at.
        if (!results) continue;
        for (const fs::path& result : *results) {
          if (c.holds_private(result)) {
            ++private_results;
            EXPECT_EQ(mode_of(result), 0600u) << result << " shows the private file to others";
          } else {
            ++shared_results;
          }
        }
      }
    }
    EXPECT_GT(shared_results + private_results, 0);
  }
}

// A named pipe swapped in for a sound file's name while conversions of it start and run: each
// one ends, done or with a sentence, and no program ever waits on the pipe. The pipe is watched
// for a reader (opening it for writing succeeds only then); one found waiting is a fault, and is
// let go by that writer closing at once.
TEST(SwappedSourcesTest, APipeSwappedInForASoundFileNeverLeavesAConversionWaiting) {
  testing::RealClips clips;
  if (!clips.installed()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
  testing::ScratchFolder dir;
  const fs::path song = dir / "song.wav";
  const fs::path pipe = dir / "pipe.wav";
  fs::copy_file(clips.make("tone.wav", {"-f", "lavfi", "-i", "sine=duration=0.5"}), song);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const int pipe_held = ::open(pipe.c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(pipe_held, 0);
  const std::string pipe_path = "/proc/self/fd/" + std::to_string(pipe_held);

  std::atomic<bool> stop{false};
  std::atomic<int> exchanges{0};
  std::thread swapper([&] {
    while (!stop) {
      if (::renameat2(AT_FDCWD, song.c_str(), AT_FDCWD, pipe.c_str(), RENAME_EXCHANGE) == 0) {
        ++exchanges;
      }
    }
  });
  int waited = 0;
  constexpr int kRuns = 12;
  for (int run = 0; run < kRuns; ++run) {
    auto conversion = std::async(std::launch::async, [&] {
      return convert_file(song, Format::mp3, standalone_context({}));
    });
    while (conversion.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
      const int writer = ::open(pipe_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) {
        ++waited;
        ::close(writer);
      }
    }
    if (Result<std::vector<fs::path>> result = conversion.get(); !result) {
      const std::string sentence = error_text(result.error());
      EXPECT_FALSE(result.error().is_cancelled());
      EXPECT_TRUE(sentence.ends_with('.')) << sentence;
    }
  }
  stop = true;
  swapper.join();
  ::close(pipe_held);
  EXPECT_GT(exchanges.load(), 0);
  EXPECT_EQ(waited, 0) << "a program opened the pipe and waited for a writer";
}

// The files a drawing shows are among its sources: a drawing anyone may read that includes the
// user's private text or picture gives results only the user may read.
TEST(SwappedSourcesTest, FilesADrawingLinksCountAmongItsSources) {
  testing::ScratchFolder dir;
  const Umask022 umask;
  ASSERT_TRUE(write_text_file(dir / "diary.txt", "dear diary"));
  ASSERT_TRUE(write_text_file(dir / "open.txt", "anyone may read this"));
  auto png = convert_file(dir.write("dot.svg",
                                    "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'>"
                                    "<rect width='4' height='4' fill='red'/></svg>"),
                          Format::png, standalone_context({}));
  ASSERT_TRUE(png) << error_text(png.error());
  fs::rename(png->at(0), dir / "private.png");
  ::chmod((dir / "diary.txt").c_str(), 0600);
  ::chmod((dir / "private.png").c_str(), 0600);
  ::chmod((dir / "open.txt").c_str(), 0644);

  const std::string head =
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xi='http://www.w3.org/2001/XInclude' "
      "xmlns:xlink='http://www.w3.org/1999/xlink' width='40' height='20'>";
  struct {
    const char* name;
    std::string body;
    mode_t expected;
  } cases[] = {
      {"included text", "<text y='10'><xi:include href='diary.txt' parse='text'/></text>", 0600},
      {"picture", "<image href='private.png' width='4' height='4'/>", 0600},
      {"picture by xlink", "<image xlink:href='private.png' width='4' height='4'/>", 0600},
      {"text anyone may read", "<text y='10'><xi:include href='open.txt' parse='text'/></text>",
       0644},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path drawing =
        dir.write("drawing " + std::to_string(++n) + ".svg", head + c.body + "</svg>");
    ::chmod(drawing.c_str(), 0644);
    for (Format target : {Format::png, Format::pdf}) {
      auto results = convert_file(drawing, target, standalone_context({}));
      ASSERT_TRUE(results) << error_text(results.error());
      for (const fs::path& result : *results)
        EXPECT_EQ(mode_of(result), c.expected) << result;
    }
  }
}

}  // namespace swapped_sources
}  // namespace
}  // namespace tovik
