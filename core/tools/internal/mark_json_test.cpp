/*
 * Parses JSON texts, hands them to deserialize_mark and compares either the whole mark or the
 * exact refusal. The first table covers the object form, where keys may stand in any order, and
 * the array form, where position decides. The second fixes the wording of the refusals and, for
 * values with more than one fault, which fault is reported.
 */
#include "core/tools/internal/mark_json.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovik {
namespace {

using nlohmann::json;

// A kind may be a word or its index in the order highlight, box, ink, text. So
// [0,3,-1,2,0.5,0.5,"not a colour"] is a highlight with page 3, x -1, y 2, w 0.5, h 0.5 and that
// text as its color. Whole numbers are accepted for coordinates, and a box may leave out filled in
// both forms.
TEST(MarkTest, ReadsEveryKind) {
  struct {
    const char* json;
    Mark expected;
  } cases[] = {
      // The interface sends highlights with an extra `filled`, which is ignored.
      {R"({"kind":"highlight","page":0,"x":0.1,"y":0.2,"w":0.3,"h":0.04,"color":"#ffd400",
           "filled":false})",
       {Mark::Highlight{0, 0.1, 0.2, 0.3, 0.04, "#ffd400"}}},
      {R"({"page":2,"x":1,"y":0,"w":0.5,"h":0.5,"color":"#e5243b","kind":"box"})",
       {Mark::Box{2, 1.0, 0, 0.5, 0.5, "#e5243b", false}}},
      {R"({"kind":"box","page":0,"x":0,"y":0,"w":1,"h":1,"color":"#ffffff","filled":true})",
       {Mark::Box{0, 0, 0, 1, 1, "#ffffff", true}}},
      {R"({"kind":2,"page":0,"points":[],"color":"#111111","width":2.2})",
       {Mark::Ink{0, {}, "#111111", 2.2}}},
      {R"({"kind":"ink","page":0,"points":[[0.5,0.5],[1,0]],"color":"#111111","width":2})",
       {Mark::Ink{0, {{0.5, 0.5}, {1, 0}}, "#111111", 2.0}}},
      {R"(["text",0,0.1,0.2,0.026,"  two\nlines ","#e5243b"])",
       {Mark::Text{0, 0.1, 0.2, 0.026, "  two\nlines ", "#e5243b"}}},
      {R"(["box",0,0.1,0.1,0.2,0.2,"#e5243b"])", {Mark::Box{0, 0.1, 0.1, 0.2, 0.2, "#e5243b"}}},
      {R"([0,3,-1,2,0.5,0.5,"not a colour"])",
       {Mark::Highlight{3, -1, 2, 0.5, 0.5, "not a colour"}}},
      {R"([3,1,0,0,0.04,"",""])", {Mark::Text{1, 0, 0, 0.04, "", ""}}},
  };
  for (const auto& c : cases) {
    Result<Mark> mark = deserialize_mark(json::parse(c.json));
    // Stops the test on a refusal, printing its text, because the next line needs a mark to look
    // into.
    ASSERT_TRUE(mark) << c.json << ": " << mark.error().text();
    EXPECT_TRUE(*mark == c.expected) << c.json;
  }
}

// Lengths count the elements after the kind. ["box",0,0.1,0.1,0.2,0.2] has 5 of them and is too
// short; ["box",0,0,0,1,1,"#000",false,1] has 8 and is too long, which is worded differently. The
// two numbers of a point are counted in the same way, with [0.5] giving length 1.
TEST(MarkTest, RefusesWithOneExactMessage) {
  // The order of the checks shows where a value has two faults. An unknown kind is reported before
  // a wrong color. A highlight with neither page nor color is refused for page, the first in
  // declared order. With both x and color of the wrong type, color is reported: json keeps object
  // keys sorted, so color comes before x although x is written first. Keys are matched by case, so
  // "Page" leaves page missing.
  struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"("box")", "invalid type: string \"box\", expected internally tagged enum Mark"},
      {"5", "invalid type: integer `5`, expected internally tagged enum Mark"},
      {"null", "invalid type: null, expected internally tagged enum Mark"},
      {"[]", "missing field `kind`"},
      {R"({"page":0})", "missing field `kind`"},
      {R"({"kind":"Highlight"})",
       "unknown variant `Highlight`, expected one of `highlight`, `box`, `ink`, `text`"},
      {R"({"kind":4})", "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {R"({"kind":-1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"kind":1.0})", "invalid type: floating point `1.0`, expected variant identifier"},
      {R"({"kind":true})", "invalid type: boolean `true`, expected variant identifier"},
      {R"({"kind":null})", "invalid type: null, expected variant identifier"},
      {R"({"kind":["box"]})", "invalid type: sequence, expected variant identifier"},
      {R"({"kind":"box","page":0,"x":0,"y":0,"w":1,"h":1,"color":"#000","filled":null})",
       "invalid type: null, expected a boolean"},
      {R"({"kind":"box","page":2.0,"x":0,"y":0,"w":1,"h":1,"color":"#000"})",
       "invalid type: floating point `2.0`, expected usize"},
      {R"({"kind":"box","page":-1,"x":0,"y":0,"w":1,"h":1,"color":"#000"})",
       "invalid value: integer `-1`, expected usize"},
      {R"({"kind":"box","page":"0","x":0,"y":0,"w":1,"h":1,"color":"#000"})",
       "invalid type: string \"0\", expected usize"},
      {R"({"kind":"box","page":0,"x":"a","y":0,"w":1,"h":1,"color":5})",
       "invalid type: integer `5`, expected a string"},
      {R"({"kind":"circle","page":0,"x":0,"y":0,"w":1,"h":1,"color":5})",
       "unknown variant `circle`, expected one of `highlight`, `box`, `ink`, `text`"},
      {R"({"kind":"box","Page":0,"x":0,"y":0,"w":1,"h":1,"color":"#000"})", "missing field `page`"},
      {R"({"kind":"highlight","x":0,"y":0,"w":1,"h":1})", "missing field `page`"},
      {R"({"kind":"text","page":0,"x":0,"y":0,"size":0.02,"color":"#000"})",
       "missing field `text`"},
      {R"({"kind":"ink","page":0,"color":"#000","width":2})", "missing field `points`"},
      {R"(["highlight",0,0.1])",
       "invalid length 2, expected struct variant Mark::Highlight with 6 elements"},
      {R"(["box",0,0.1,0.1,0.2,0.2])",
       "invalid length 5, expected struct variant Mark::Box with 7 elements"},
      {R"(["ink",0,[]])", "invalid length 2, expected struct variant Mark::Ink with 4 elements"},
      {R"(["text",0,0,0,0.02,"a"])",
       "invalid length 5, expected struct variant Mark::Text with 6 elements"},
      {R"(["highlight",0,0,0,1,1,"#000",false])",
       "invalid length 7, expected 6 elements in sequence"},
      {R"(["box",0,0,0,1,1,"#000",false,1])", "invalid length 8, expected 7 elements in sequence"},
      {R"(["ink",0,[],"#000",2.2,9])", "invalid length 5, expected 4 elements in sequence"},
      {R"({"kind":"ink","page":0,"points":[[0.5]],"color":"#000","width":2})",
       "invalid length 1, expected an array of length 2"},
      {R"({"kind":"ink","page":0,"points":[[0.5,0.5,1]],"color":"#000","width":2})",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"kind":"ink","page":0,"points":[[0,0],5],"color":"#000","width":2})",
       "invalid type: integer `5`, expected an array of length 2"},
      {R"({"kind":"ink","page":0,"points":[["a",1]],"color":"#000","width":2})",
       "invalid type: string \"a\", expected f64"},
      {R"({"kind":"ink","page":0,"points":"0,0","color":"#000","width":2})",
       "invalid type: string \"0,0\", expected a sequence"},
      {R"({"kind":"text","page":0,"x":0,"y":0,"size":"big","text":"a","color":"#000"})",
       "invalid type: string \"big\", expected f64"},
  };
  for (const auto& c : cases) {
    // json::parse throws on malformed text, so a typing error in the table ends the test with an
    // exception and cannot pass for a refusal.
    Result<Mark> mark = deserialize_mark(json::parse(c.json));
    // The error may be read only after this check, since a mark that was accepted holds none.
    ASSERT_FALSE(mark) << c.json;
    EXPECT_EQ(mark.error().text(), c.message) << c.json;
  }
}

}  // namespace
}  // namespace tovik
