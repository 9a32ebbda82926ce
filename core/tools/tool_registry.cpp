/*
 * Holds the constant tables of tools and file actions and decides which tools fit a selection of
 * files. applicable_tools turns each path into a format, then asks tool_matches about every
 * registry row and collects pointers to the rows that pass. Lookups by id share one linear search
 * over either table. Nothing is copied or changed at run time: the pointers and references handed
 * out lead into the tables themselves and stay valid for the whole run of the program.
 */
#include "core/tools/tool_registry.hpp"

#include <algorithm>

namespace tovik {

namespace {

using Fam = Family;

// ToolInfo::families is a span that does not own its elements, so these arrays must outlive the
// registry. As constants at namespace scope they do.
constexpr Family kAnyFile[] = {Fam::picture, Fam::movie, Fam::sound, Fam::page};
constexpr Family kPicture[] = {Fam::picture};
constexpr Family kMovie[] = {Fam::movie};
constexpr Family kSound[] = {Fam::sound};
constexpr Family kPage[] = {Fam::page};

// Fields follow the order of ToolInfo, ending with families, takes, pdf_only and uses_ffmpeg. The
// row order must also match the alternatives of ToolRequest, because the request schema copies
// these ids by position and picks one by the variant's index: moving a row alone would give
// requests the wrong id.
constexpr std::array<ToolInfo, kToolCount> kRegistry = {{
    {"compress", "Compress", "Compress", "SHRINK", "Any file",
     "Smaller pictures, videos, audio and PDFs.", kAnyFile, Takes::any, false, false},
    {"metadata", "Metadata", "Metadata", "INFO", "Any file",
     "See details, edit tags, or strip location and camera data.", kAnyFile, Takes::any, false,
     false},
    {"tune", "Adjust photo", "Adjust", "ADJUST", "Pictures",
     "Brightness, contrast, colour, warmth and sharpness.", kPicture, Takes::one, false, false},
    {"backdrop", "Add background", "Backdrop", "FRAME", "Pictures",
     "Padding, rounded corners and a soft shadow.", kPicture, Takes::one, false, false},
    {"cropPicture", "Crop image", "Crop", "CROP", "Pictures",
     "Cut a picture down to the part that matters.", kPicture, Takes::one, false, false},
    {"redactPicture", "Redact image", "Redact", "REDACT", "Pictures",
     "Blur, pixelate or black out areas.", kPicture, Takes::one, false, false},
    {"resize", "Resize images", "Resize", "RESIZE", "Pictures",
     "Exact sizes or a percentage, for many at once.", kPicture, Takes::any, false, false},
    {"rotate", "Rotate & flip", "Rotate", "ROTATE", "Pictures", "Quarter turns and mirror images.",
     kPicture, Takes::any, false, false},
    {"imagesToPdf", "Images to PDF", "Pictures to PDF", "PDF", "Pictures",
     "One page per picture, in the order you choose.", kPicture, Takes::any, false, false},
    {"collage", "Collage", "Collage", "COLLAGE", "Pictures", "Lay pictures out in a tidy grid.",
     kPicture, Takes::several, false, false},
    {"trimVideo", "Trim video", "Trim", "TRIM", "Video", "Keep just the part you need, with fades.",
     kMovie, Takes::one, false, true},
    {"cropVideo", "Crop video", "Crop video", "CROP", "Video", "Cut the frame down to a region.",
     kMovie, Takes::one, false, true},
    {"speed", "Change speed", "Speed", "SPEED", "Video",
     "Slow motion or time-lapse, with pitch-kept audio.", kMovie, Takes::one, false, true},
    {"join", "Join videos", "Join", "JOIN", "Video", "Play several clips one after another.",
     kMovie, Takes::several, false, true},
    {"frames", "Export frames", "Frames", "FRAMES", "Video", "Save stills at a steady interval.",
     kMovie, Takes::one, false, true},
    {"splitVideo", "Split video", "Split", "SPLIT", "Video",
     "Cut into equal parts or at chosen times.", kMovie, Takes::one, false, true},
    {"redactVideo", "Redact video", "Redact video", "REDACT", "Video",
     "Hide faces, plates or screens.", kMovie, Takes::one, false, true},
    {"normalize", "Normalise loudness", "Normalise", "LEVEL", "Audio",
     "Even out volume to a broadcast target.", kSound, Takes::any, false, true},
    {"visualize", "Audio to video", "Visualise", "VISUAL", "Audio",
     "A waveform or spectrum video for sharing.", kSound, Takes::one, false, true},
    {"trimAudio", "Trim audio", "Trim audio", "TRIM", "Audio",
     "Keep just the part you need, with fades.", kSound, Takes::one, false, true},
    {"channels", "Channels", "Channels", "CHANNELS", "Audio",
     "Mono, stereo, one side, or swap sides.", kSound, Takes::any, false, true},
    {"bleep", "Bleep audio", "Bleep", "BLEEP", "Audio", "Silence or beep over chosen moments.",
     kSound, Takes::one, false, true},
    {"markupPdf", "Mark up PDF", "Mark up", "MARKUP", "PDF",
     "Highlight, draw, add text or white out.", kPage, Takes::one, true, false},
    {"mergePdf", "Merge PDFs", "Merge PDFs", "MERGE", "PDF", "Combine PDFs into one document.",
     kPage, Takes::any, true, false},
    {"pagesPdf", "Arrange pages", "Arrange pages", "PAGES", "PDF",
     "Reorder, rotate and remove pages.", kPage, Takes::one, true, false},
    {"splitPdf", "Split PDF", "Split PDF", "SPLIT", "PDF", "One file per page or per range.", kPage,
     Takes::one, true, false},
}};

// The last three rows are also request kinds. The request schema spells their ids out itself, so
// renaming one here needs the same change there.
constexpr std::array<ActionInfo, kActionCount> kActions = {{
    {"reveal", "Show in folder", "", "REVEAL"},
    {"copyFiles", "Copy files", "", "COPY"},
    {"copyPaths", "Copy paths", "", "PATHS"},
    {"duplicate", "Duplicate", "Duplicate", "DUPLICATE"},
    {"checksum", "SHA-256", "Checksum", "SHA-256"},
    {"zip", "Make ZIP", "Zip", "ZIP"},
}};

// The only picture tools offered when a GIF is among the files.
constexpr std::string_view kGifTools[] = {"resize",   "rotate",   "collage",
                                          "compress", "metadata", "imagesToPdf"};

template <class Range, class T>
bool contains(const Range& range, const T& value) {
  return std::find(std::begin(range), std::end(range), value) != std::end(range);
}

// The table is taken by reference because the result points into it. Ids are compared exactly, and
// the first match wins.
template <class Row, size_t N>
const Row* find_row(const std::array<Row, N>& table, std::string_view id) {
  for (const Row& row : table) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

}  // namespace

const std::array<ToolInfo, kToolCount>& tool_registry() {
  return kRegistry;
}

const std::array<ActionInfo, kActionCount>& action_table() {
  return kActions;
}

const ToolInfo* find_tool(std::string_view id) {
  return find_row(kRegistry, id);
}

const ActionInfo* find_action(std::string_view id) {
  return find_row(kActions, id);
}

// There is no default label, so a compiler can warn when a new enumerator is left out. The return
// after the switch covers a value outside the enumeration.
std::string_view takes_name(Takes takes) {
  switch (takes) {
    case Takes::one:
      return "one";
    case Takes::several:
      return "several";
    case Takes::any:
      return "any";
  }
  return "any";
}

bool tool_matches(const ToolInfo& tool, std::span<const Format> selection) {
  // This must come first: front() on an empty span is undefined, and the size test for
  // Takes::several below would let zero files through.
  if (selection.empty()) return false;
  Family family = format_family(selection.front());
  for (Format f : selection) {
    // A mixed selection matches no tool, not even those open to all four families: a.jpg with
    // b.mp4 is refused here for compress too.
    if (format_family(f) != family) return false;
  }
  if (!contains(tool.families, family)) return false;
  // Within the page family only PDF counts. Any other page format refuses every tool, including
  // compress and metadata, whose families include page.
  if (family == Family::page) {
    for (Format f : selection) {
      if (f != Format::pdf) return false;
    }
  }
  // One GIF is enough to narrow the choice: a.gif with b.png still loses every picture tool
  // outside the list.
  if (contains(selection, Format::gif) && !contains(kGifTools, tool.id)) return false;
  // Likewise a single SVG in the selection rules out metadata, while the other picture tools stay
  // open to it.
  if (tool.id == "metadata" && contains(selection, Format::svg)) return false;
  switch (tool.takes) {
    case Takes::one:
      return selection.size() == 1;
    case Takes::several:
      // Empty selections are already gone, so this means two or more.
      return selection.size() != 1;
    case Takes::any:
      return true;
  }
  return true;
}

std::vector<const ToolInfo*> applicable_tools(std::span<const std::filesystem::path> paths) {
  std::vector<Format> formats;
  formats.reserve(paths.size());
  for (const auto& path : paths) {
    auto format = format_of_path(path);
    // One file without a known format empties the whole answer, so a.jpg with notes offers
    // nothing, not the tools for a.jpg alone.
    if (!format) return {};
    // One entry per path, repeats included: the same video given twice counts as two files and
    // gets join, not trimVideo.
    formats.push_back(*format);
  }
  std::vector<const ToolInfo*> tools;
  for (const ToolInfo& tool : kRegistry) {
    if (tool_matches(tool, formats)) tools.push_back(&tool);
  }
  return tools;
}

}  // namespace tovik
