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

// A see-through page is composited wherever it runs; an opaque one only where the engine would
// choose it, so that a machine without a GPU sets up no software GL for it.
TEST(WebRendererTest, PageDrawing) {
  struct Case {
    bool see_through;
    bool render_node;
    PageDrawing expected;
  };
  const Case cases[] = {
      {true, false, PageDrawing::composited},
      {true, true, PageDrawing::composited},
      {false, false, PageDrawing::uncomposited},
      {false, true, PageDrawing::engine_default},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_drawing(c.see_through, c.render_node), c.expected)
        << "see-through " << c.see_through << ", render node " << c.render_node;
  }
}

}  // namespace
}  // namespace tovik
