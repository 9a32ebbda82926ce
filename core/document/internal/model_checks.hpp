// The promises every reader makes about the blocks it gives (see document.hpp), as one check for
// the fuzz targets.
#pragma once

#include <type_traits>
#include <variant>

#include "core/base/utf8.hpp"
#include "core/document/document.hpp"
#include "core/text/white_space.hpp"

namespace tovik::document_internal {

// True when the blocks keep the model's invariants; `links_and_code` says whether the reader may
// set `link` and `code` at all.
inline bool keeps_model_promises(const Document& blocks, bool links_and_code) {
  auto runs_ok = [&](const Runs& runs) {
    bool has_text = false;
    for (const TextRun& run : runs) {
      if (!is_valid_utf8(run.text)) return false;
      if (!links_and_code && (run.link || run.code)) return false;
      if (run.link && !is_valid_utf8(*run.link)) return false;
      has_text = has_text || !is_blank(run.text);
    }
    return has_text;
  };
  for (const Block& b : blocks) {
    bool ok = std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, block::Heading>) {
            return v.level >= 1 && v.level <= 6 && runs_ok(v.runs);
          } else if constexpr (std::is_same_v<T, block::Paragraph> ||
                               std::is_same_v<T, block::ListItem> ||
                               std::is_same_v<T, block::Quote>) {
            return runs_ok(v.runs);
          } else if constexpr (std::is_same_v<T, block::Code>) {
            return is_valid_utf8(v.text);
          } else {
            return true;
          }
        },
        b);
    if (!ok) return false;
  }
  return true;
}

}  // namespace tovik::document_internal
