// The scan of a drawing's text on arbitrary bytes: it must never read outside them, crash or
// hang, however its tags nest, refer to each other or go round in circles, and a drawing that
// nests at all is at least one element deep.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/picture/internal/svg_cost.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tovik::picture_internal::SvgCost cost = tovik::picture_internal::svg_cost(text, 4, 64, 64);
  if (cost.depth == 0 && text.starts_with("<svg>")) std::abort();
  return 0;
}
