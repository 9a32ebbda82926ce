// The local files a drawing links to, copied where the SVG renderer may read them.
//
// The renderer itself would open any file its references name inside the drawing's folder: a
// named pipe there makes it wait for a writer for good, a device reads without end, and a huge
// file is read whole into memory. So it is given none of the user's files: the files a drawing
// names are opened here, regular files only, inside the drawing's own folder (links followed
// only when they end inside it too), never a hidden file or anything in a hidden folder (a name
// starting with a dot), a bounded number and size in all, and copied into a private folder that
// becomes the renderer's base. Each file is found by its name once and read through what was
// found, and counts among the drawing's sources (count_among_sources), so a result showing it is
// no more readable than it. A reference this reading does not find is not drawn, as a missing
// file is not. Belongs to one thread.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/private_folder.hpp"
#include "core/base/result.hpp"

namespace tovik::picture_internal {

// What a drawing and the files it links to may bring along.
inline constexpr size_t kMostLinkedFiles = 256;
inline constexpr uint64_t kLinkedBytes = uint64_t{128} << 20;

// The local file names `text` (a drawing or a style sheet) refers to, in order: the values of
// its href attributes and its CSS url() and @import references, entities and percent escapes
// decoded, fragments and queries cut, backslashes made slashes, each relative to the text's own
// folder. Absolute names, addresses with a scheme (file: too) and references to the document
// itself ("#id") are left out: the renderer, given the copies' folder as its base, could not
// find them there.
std::vector<std::string> linked_names(std::string_view text);

// The local file name one reference as written names, as linked_names gives it; nothing for an
// absolute name, an address with a scheme or a reference to the document itself.
std::optional<std::string> linked_file_name(std::string_view written);

// Whether `text` is a document the parser would read as XML rather than a style sheet or other
// text: it opens with a tag, behind a byte-order mark and blanks, or is in an encoding of two or
// more bytes a character.
bool reads_as_xml(std::string_view text);

// The linked files of the drawing `text` read from `svg` (and the files those link to in turn),
// copied into a private folder at their places relative to the drawing's folder. Nothing when
// the drawing links to no file this allows. `base` is where the renderer is to think the
// drawing lies. Fails only with Cancelled when `stop` fires, or with Io when the private folder
// cannot be made or written.
// The texts of the copies come along, for the scans that judge what the renderer would be asked
// (internal/svg_cost.hpp): as `drawings` those that read as XML, whatever their names (the
// renderer may draw or include any of them inside the drawing, one inside another), as `sheets`
// the others that may be style sheets referring to elements.
struct LinkedDrawing {
  std::string text;
  std::string place;  // its name relative to the drawing's folder, with slashes
};
struct StagedLinks {
  PrivateFolder folder;
  std::filesystem::path base;
  std::deque<LinkedDrawing> drawings;
  std::deque<std::string> sheets;
};
Result<std::optional<StagedLinks>> stage_linked_files(std::string_view text,
                                                      const std::filesystem::path& svg,
                                                      const std::stop_token& stop);

}  // namespace tovik::picture_internal
