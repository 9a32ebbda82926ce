#include "core/picture/internal/svg_links.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovik::picture_internal {
namespace {

TEST(SvgLinks, NamesTheFilesATextRefersTo) {
  using Names = std::vector<std::string>;
  const struct {
    const char* text;
    Names names;
  } rows[] = {
      {"<image xlink:href='a.png'/><image href = \"b.png\"/>", {"a.png", "b.png"}},
      {"<use href='other.svg#part'/><image href='c.png?v=2'/>", {"other.svg", "c.png"}},
      {"<image href='my%20pic.png'/><image href='sub\\d.png'/>", {"my pic.png", "sub/d.png"}},
      {"<image href='R&amp;D.png'/><image href='&#x41;.png'/>", {"R&D.png", "A.png"}},
      {"<style>@import 'look.css'; rect{fill:url( \"pat.svg#p\" )} g{mask:url(m.svg)}</style>",
       {"pat.svg", "m.svg", "look.css"}},
      // What names no file beside the text: the document itself, data, other schemes, absolute
      // names, an attribute that only ends in "href".
      {"<use href='#a'/><rect fill='url(#g)'/>", {}},
      {"<image href='data:image/png;base64,AAAA'/><image href='https://x/y.png'/>", {}},
      {"<image href='file:///etc/passwd'/><image href='/etc/passwd'/><image xhref='e.png'/>", {}},
      {"<image href='unclosed.png/>", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(linked_names(row.text), row.names);
  }
}

}  // namespace
}  // namespace tovik::picture_internal
