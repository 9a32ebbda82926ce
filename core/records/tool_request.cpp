/*
 * Gathers a request's input paths by visiting whichever alternative it holds.
 */
#include "core/records/tool_request.hpp"

namespace tovik {

std::vector<std::filesystem::path> request_input_files(const ToolRequest& request) {
  return std::visit(
      [](const auto& variant) -> std::vector<std::filesystem::path> {
        // Chosen at compile time, so an alternative with neither `files` nor `file` does not
        // build.
        if constexpr (requires { variant.files; }) {
          return variant.files;
        } else {
          return {variant.file};
        }
      },
      request.value);
}

}  // namespace tovik
