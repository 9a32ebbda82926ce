// What another user of a shared folder can do to the folder a conversion or a tool writes its
// results into by exchanging that folder's name with a link while the work runs. End to end
// through the conversions and the tools.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/convert/file_conversion.hpp"
#include "core/convert/tool_runner.hpp"
#include "core/document/document.hpp"
#include "core/media/testing/real_clips.hpp"
#include "core/pdf/document_to_pdf.hpp"
#include "core/testing/exchange_loop.hpp"
#include "core/testing/scratch_folder.hpp"
#include "core/text/text_file.hpp"

namespace tovik {
namespace {
// Named, since a unity build puts this file beside others with helpers of the same names.
namespace swapped_folders {

namespace fs = std::filesystem;

constexpr const char* kUsersWords = "the user's own words";
constexpr const char* kNeighboursWords = "the neighbour's words";

bool holds_users_words(const fs::path& result) {
  std::ifstream in(result, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  return bytes.find(kUsersWords) != std::string::npos;
}

// The entries directly inside `folder`, by their whole paths as the folder is named now.
std::set<fs::path> entries_of(const fs::path& folder) {
  std::set<fs::path> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    entries.insert(fs::weakly_canonical(entry.path()));
  return entries;
}

// The source files every road reads, written into `folder` with `words`.
bool write_sources(const fs::path& folder, const std::string& words, testing::RealClips& clips) {
  if (!write_text_file(folder / "notes.txt", words)) return false;
  std::vector<Block> pages;
  for (int page = 0; page < 3; ++page) {
    if (!pages.empty()) pages.emplace_back(std::in_place_type<block::PageBreak>);
    pages.emplace_back(std::in_place_type<block::Paragraph>, Runs{plain_run(words)});
  }
  if (!document_to_pdf(pages, folder / "doc.pdf", standalone_context({}))) return false;
  if (clips.installed()) {
    fs::copy_file(clips.folder() / "tone.wav", folder / "song.wav");
  }
  return true;
}

// The folder a results' folder lies in is one anyone may write to (mode 0777 without the sticky
// bit), and its owner, `nobody`, keeps exchanging the results' folder with a link to another
// folder while the user converts. Beside the source: the neighbour's folder of sources, and a
// link to the user's own folder (which holds files of the same names, the user's). A chosen
// output folder: the user's own, and a link to the neighbour's. Whichever folder a piece of work
// found when it began is the one it writes into, all of it: every result it reports is there
// after the exchanges stop, nothing appears in any folder but what it reported, a result beside
// its source holds the words of the source beside it, and every run ends done, since each of the
// folders could take its results.
TEST(SwappedFoldersTest, ANeighbourSwappingTheResultsFolderNeverMovesAResultElsewhere) {
  if (::geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  testing::ScratchFolder dir;
  ::chmod(dir.path().c_str(), 0711);
  const fs::path own = dir.make_folder("own");
  const fs::path shared = dir.make_folder("shared");
  ::chmod(own.c_str(), 0700);
  ::chmod(shared.c_str(), 0777);
  const fs::path theirs = dir.make_folder("shared/sub");
  const fs::path theirs_out = dir.make_folder("shared/theirs");
  const fs::path own_out = dir.make_folder("shared/out");
  ::chmod(own_out.c_str(), 0700);
  for (const fs::path& folder : {theirs, theirs_out}) {
    ASSERT_EQ(::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ::chmod(folder.c_str(), 0777);
  }
  testing::RealClips clips;
  if (clips.installed()) clips.make("tone.wav", {"-f", "lavfi", "-i", "sine=duration=0.3"});
  ASSERT_TRUE(write_sources(own, kUsersWords, clips));
  ASSERT_TRUE(write_sources(theirs, kNeighboursWords, clips));
  for (const fs::directory_entry& entry : fs::directory_iterator(theirs)) {
    ASSERT_EQ(::chown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }

  struct Spot {
    const char* name;
    fs::path swapped;  // the results' folder, exchanged with `link`
    fs::path link;
    fs::path target;   // where the link leads
    fs::path sources;  // the folder the sources are named in
    OutputSettings settings;
    std::vector<fs::path> watched;
  };
  OutputSettings chosen;
  chosen.output_spot = OutputSpot::custom;
  chosen.custom_folder = own_out;
  const Spot spots[] = {
      {"beside the source", theirs, shared / "sub-link", own, theirs, {}, {theirs, own}},
      {"chosen output folder",
       own_out,
       shared / "out-link",
       theirs_out,
       own,
       chosen,
       {own_out, theirs_out, own}},
  };
  using Results = Result<std::vector<fs::path>>;
  auto tool = [](ToolRequest request, const OutputSettings& settings) -> Results {
    auto outcome = execute_tool(std::move(request), standalone_context(settings));
    if (!outcome) return fail(std::move(outcome.error()));
    return std::move(outcome->outputs);
  };
  struct Road {
    const char* name;
    std::function<Results(const fs::path& sources, const OutputSettings&)> run;
    bool holds_words;  // whether a result shows its source's words as they are
    bool needs_ffmpeg = false;
  };
  const Road roads[] = {
      {"text to web page",
       [](const fs::path& d, const OutputSettings& s) {
         return convert_file(d / "notes.txt", Format::html, standalone_context(s));
       },
       true},
      {"duplicate",
       [&](const fs::path& d, const OutputSettings& s) {
         return tool(ToolRequest{requests::Duplicate{{d / "notes.txt"}}}, s);
       },
       true},
      {"zip",
       [&](const fs::path& d, const OutputSettings& s) {
         return tool(ToolRequest{requests::Zip{{d / "notes.txt"}}}, s);
       },
       false},
      {"sound to MP3",
       [](const fs::path& d, const OutputSettings& s) {
         return convert_file(d / "song.wav", Format::mp3, standalone_context(s));
       },
       false, true},
      {"split PDF",
       [&](const fs::path& d, const OutputSettings& s) {
         return tool(ToolRequest{requests::SplitPdf{d / "doc.pdf", "1, 2-3"}}, s);
       },
       false},
  };
  // Enough runs that a build which finds the folder by its name again after its first look
  // leaves a result where it did not report one, or reports one where there is none.
  constexpr int kRuns = 16;
  for (const Spot& spot : spots) {
    ASSERT_EQ(::symlink(spot.target.c_str(), spot.link.c_str()), 0);
    ASSERT_EQ(::lchown(spot.link.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    for (const Road& road : roads) {
      SCOPED_TRACE(std::string(spot.name) + ", " + road.name);
      if (road.needs_ffmpeg && !clips.installed()) continue;
      std::set<fs::path> before;
      for (const fs::path& folder : spot.watched)
        before.merge(entries_of(folder));
      std::vector<fs::path> reported;
      int failed = 0;
      {
        const testing::ExchangeLoop loop(spot.swapped, spot.link, nobody->pw_uid, nobody->pw_gid);
        ASSERT_TRUE(loop.running());
        for (int run = 0; run < kRuns; ++run) {
          Results results = road.run(spot.sources, spot.settings);
          if (!results) {
            ++failed;
            ADD_FAILURE() << error_text(results.error());
            continue;
          }
          reported.insert(reported.end(), results->begin(), results->end());
        }
      }
      ASSERT_TRUE(testing::restore_exchanged(spot.swapped, spot.link));
      EXPECT_EQ(failed, 0);
      std::set<fs::path> watched;
      for (const fs::path& folder : spot.watched)
        watched.insert(fs::weakly_canonical(folder));
      // What each run put in a watched folder: its result, or the folder holding its results.
      std::set<fs::path> published;
      for (const fs::path& result : reported) {
        std::error_code ec;
        EXPECT_TRUE(fs::exists(fs::symlink_status(result, ec))) << result << " is not there";
        const fs::path where = fs::weakly_canonical(result);
        const fs::path entry = watched.contains(where.parent_path()) ? where : where.parent_path();
        published.insert(entry);
        if (road.holds_words) {
          const bool beside_users =
              spot.sources == own || entry.parent_path() == fs::weakly_canonical(own);
          EXPECT_EQ(holds_users_words(result), beside_users) << result;
        }
      }
      std::set<fs::path> appeared;
      for (const fs::path& folder : spot.watched) {
        for (const fs::path& entry : entries_of(folder)) {
          if (!before.contains(entry)) appeared.insert(entry);
        }
      }
      EXPECT_EQ(appeared, published);
    }
  }
}

}  // namespace swapped_folders
}  // namespace
}  // namespace tovik
