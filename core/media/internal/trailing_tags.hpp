// The tag blocks that taggers append to a file made of a bare run of sound frames (MP3, FLAC),
// stacked at its end in whatever order the taggers came: an ID3v1 tag (with the enhanced block
// that may stand before it), a Lyrics3 block (versions 1 and 2), an APE tag (versions 1 and 2,
// with or without its header) and an ID3v2 tag appended with its footer. ffmpeg's readers of such
// files pass on whatever follows the last frame as more sound unless they recognise it, so a copy
// of the streams would carry these tags along. Pure; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/base/result.hpp"

namespace tovik::media_internal {

// Up to `length` bytes of the file from `offset`; fewer only where the file ends.
using ReadAt = std::function<Result<std::string>(uint64_t offset, size_t length)>;

// Where the tag blocks stacked at the end of a file of `size` bytes begin: `size` when it ends in
// none. Each block is recognised by its own marks and lengths, read backwards from the end of the
// one after it; a block whose marks or lengths do not hold together ends the walk, so sound data
// is never taken for a tag. At most a handful of blocks and a few kilobytes are read. Fails only
// with the failure of `read_at`.
Result<uint64_t> trailing_tags_start(uint64_t size, const ReadAt& read_at);

}  // namespace tovik::media_internal
