// Any bytes as a path: every answer comes back, and agrees with the path's own parts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/base/paths.hpp"
#include "core/base/utf8.hpp"
#include "core/formats/format_table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::filesystem::path path(bytes);
  auto format = tovik::format_of_path(path);
  auto extension = tovik::path_extension(path);
  if (format && !extension) std::abort();
  std::string name = tovik::display_name(path);
  if (!tovik::is_valid_utf8(name)) std::abort();
  (void)tovik::path_parent(path);
  (void)tovik::path_stem(path);
  return 0;
}
