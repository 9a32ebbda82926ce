// The document-to-PDF writer: a document model laid out as a new PDF of A4 pages.
//
// Blocks are set from top to bottom with a fixed size, spacing and colour per kind, in Helvetica
// (four styles) and Courier, none embedded. The text of each block goes through the line layout
// (line_layout.hpp); code bands, quote bars and rules are drawn here. The result is written by
// finish_pdf (new_pdf.hpp). A blocking call without shared state; any number may run at once.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/document/document.hpp"
#include "core/pdf/line_layout.hpp"

namespace tovik {

// Writes the blocks as a new PDF at `output` (through an OutputFile: never over anything there).
// An empty document gives one blank page. The context's token is tested before every block, while
// a block's words are set, and before the file is written (then CoreError::cancelled(), and
// nothing is written); the only other failure is Io from writing the file. Reports no progress.
// Gives the name the file was published under: `output`, or the next free name of its
// reservation when another copy of the program published there first.
Result<std::filesystem::path> document_to_pdf(std::span<const Block> blocks,
                                              const std::filesystem::path& output,
                                              const TaskContext& context);

// The layout runs of a block's text runs (borrowing their text): Courier for code, else Helvetica
// italic and/or bold (bold also when `force_bold`), in the link colour when a run has a link,
// else in `colour`.
std::vector<LayoutText> layout_runs(std::span<const TextRun> runs, bool force_bold, Rgb colour);

}  // namespace tovik
