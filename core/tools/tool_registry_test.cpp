/*
 * Checks which tools a selection is offered and that the constant tables are complete, in order
 * and findable by id. Results are flattened into comma-separated ids, so one string comparison
 * covers both membership and order. Adding, moving or renaming a registry row means updating these
 * strings.
 */
#include "core/tools/tool_registry.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovik {
namespace {

std::string applicable(const std::vector<std::filesystem::path>& paths) {
  std::string out;
  for (const ToolInfo* tool : applicable_tools(paths)) {
    // The comma goes before each id but the first, so an empty string means no tool applied.
    if (!out.empty()) out += ",";
    out += tool->id;
  }
  return out;
}

TEST(ToolRegistryTest, ApplicableTools) {
  // The pairs show how the number of files changes the answer: one mp4 gets the single-file video
  // tools, two get join in their place. Mixed families, and files for which no tool is offered,
  // give an empty list.
  struct {
    std::vector<std::filesystem::path> paths;
    const char* tools;
  } cases[] = {
      {{"a.jpg"},
       "compress,metadata,tune,backdrop,cropPicture,redactPicture,resize,rotate,"
       "imagesToPdf"},
      {{"a.jpg", "b.png"}, "compress,metadata,resize,rotate,imagesToPdf,collage"},
      {{"a.gif"}, "compress,metadata,resize,rotate,imagesToPdf"},
      {{"a.gif", "b.png"}, "compress,metadata,resize,rotate,imagesToPdf,collage"},
      {{"a.svg"}, "compress,tune,backdrop,cropPicture,redactPicture,resize,rotate,imagesToPdf"},
      {{"a.svg", "b.png"}, "compress,resize,rotate,imagesToPdf,collage"},
      {{"a.mp4"}, "compress,metadata,trimVideo,cropVideo,speed,frames,splitVideo,redactVideo"},
      {{"a.mp4", "b.mov"}, "compress,metadata,join"},
      {{"/v/a.mp4", "/v/a.mp4"}, "compress,metadata,join"},
      {{"a.mp3"}, "compress,metadata,normalize,visualize,trimAudio,channels,bleep"},
      {{"a.mp3", "b.wav"}, "compress,metadata,normalize,channels"},
      {{"a.pdf"}, "compress,metadata,markupPdf,mergePdf,pagesPdf,splitPdf"},
      {{"a.pdf", "b.pdf"}, "compress,metadata,mergePdf"},
      {{"a.docx"}, ""},
      {{"a.pdf", "b.docx"}, ""},
      {{"a.srt"}, ""},
      {{"a.jpg", "b.mp4"}, ""},
      {{}, ""},
      {{"a.jpg", "notes"}, ""},
      {{"a.jpg", "archive.tar.gz"}, ""},
  };
  for (const auto& c : cases) {
    std::string label;
    // On POSIX systems native() is a std::string, so it can be appended directly. The label tells
    // which selection failed.
    for (const auto& p : c.paths)
      label += p.native() + " ";
    EXPECT_EQ(applicable(c.paths), c.tools) << label;
  }
}

// Every row of both tables is filled in and in its place: a table of 26 rows given fewer
// initialisers would still have 26, the last ones empty.
TEST(ToolRegistryTest, TablesAndLookups) {
  std::string tools;
  for (const ToolInfo& tool : tool_registry()) {
    tools += std::string(tool.id) + ",";
    // Compares addresses, not contents. As the search returns the first match, a repeated id would
    // yield the earlier row and fail here, so this also proves the ids unique.
    EXPECT_EQ(find_tool(tool.id), &tool) << tool.id;
    EXPECT_FALSE(tool.name.empty() || tool.job_title.empty() || tool.short_label.empty() ||
                 tool.group.empty() || tool.summary.empty() || tool.families.empty())
        << tool.id;
  }
  // Each id brought its own comma, hence the one at the end.
  EXPECT_EQ(tools,
            "compress,metadata,tune,backdrop,cropPicture,redactPicture,resize,rotate,imagesToPdf,"
            "collage,trimVideo,cropVideo,speed,join,frames,splitVideo,redactVideo,normalize,"
            "visualize,trimAudio,channels,bleep,markupPdf,mergePdf,pagesPdf,splitPdf,");
  std::string actions;
  for (const ActionInfo& action : action_table()) {
    actions += std::string(action.id) + ",";
    EXPECT_FALSE(action.name.empty() || action.short_label.empty()) << action.id;
    EXPECT_EQ(find_action(action.id), &action) << action.id;
    // The three actions that start a job name it; the others start none.
    const bool starts_job =
        action.id == "duplicate" || action.id == "checksum" || action.id == "zip";
    // Checks both directions: a title where a job starts, and none where it does not.
    EXPECT_EQ(action.job_title.empty(), !starts_job) << action.id;
  }
  EXPECT_EQ(actions, "reveal,copyFiles,copyPaths,duplicate,checksum,zip,");
  const ActionInfo& checksum = action_table()[4];
  EXPECT_EQ(checksum.id, "checksum");
  EXPECT_EQ(checksum.name, "SHA-256");
  EXPECT_EQ(checksum.short_label, "SHA-256");
  // Stops the test on null, since the next line dereferences the result.
  ASSERT_NE(find_tool("mergePdf"), nullptr);
  EXPECT_EQ(find_tool("mergePdf")->takes, Takes::any);
  // Tool ids and action ids are separate sets, and neither lookup falls back on the other.
  EXPECT_EQ(find_tool("zip"), nullptr);
  EXPECT_EQ(find_action("mergePdf"), nullptr);
  // The tool's own check, not matching, refuses a single PDF to merge.
  EXPECT_TRUE(tool_matches(*find_tool("mergePdf"), std::vector<Format>{Format::pdf}));
  // compress takes any number of files and any family, yet an empty selection still does not
  // match.
  EXPECT_FALSE(tool_matches(*find_tool("compress"), std::vector<Format>{}));
}

}  // namespace
}  // namespace tovik
