#include "app/web/web_renderer.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

TEST(WebRendererTest, RenderNodes) {
  struct Case {
    const char* name;
    std::vector<const char*> entries;
    bool expected;
  };
  const Case cases[] = {
      {"a GPU", {"card0", "renderD128"}, true},
      {"a display card without a render node", {"card0", "by-path/renderD128"}, false},
      {"an empty folder", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchFolder dri;
    for (const char* entry : c.entries)
      dri.write(entry, "");
    EXPECT_EQ(has_render_node(dri.path()), c.expected);
  }
  EXPECT_FALSE(has_render_node("/nonexistent/dri"));
}

}  // namespace
}  // namespace tovik
