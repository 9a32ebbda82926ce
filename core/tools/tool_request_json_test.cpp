/*
 * Tests reading and writing tool requests with tables of rows: a row pairs JSON text with the
 * request, the error message or the written text it must give. Text goes through read() into the
 * reader, and a request that comes out is compared, written or written and read again. The table
 * of readable requests, kReadCases, also feeds the checks of the ids against the registry and of
 * which variants hold a list of files. It has to keep a row for each variant, because those checks
 * see only the variants it contains. No test changes shared data, so they may run in any order.
 */
#include "core/tools/tool_request_json.hpp"

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/tools/tool_registry.hpp"

namespace tovik {

// Failures show the request in its JSON form.
void PrintTo(const ToolRequest& request, std::ostream* os) {
  // GoogleTest finds PrintTo through the namespace of its argument, so it has to stay in tovik and
  // outside the unnamed namespace below. The `replace` handler makes dump() put a replacement
  // character for bad UTF-8 where the default handler would throw, so that printing a failure does
  // not raise a second one. The indent of -1 keeps the text on one line, and a request that cannot
  // be written prints as a fixed placeholder.
  Result<nlohmann::ordered_json> written = tool_request_json(request);
  *os << (written ? written->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  : "<unwritable request>");
}

namespace {

using R = ToolRequest;
using nlohmann::json;

// Parsing into nlohmann::json sorts object keys and keeps the last value of a repeated key, so the
// reader never sees the order in which a row spells its keys. Text that is not JSON makes parse()
// throw, so a typing slip in a row shows up as an exception and not as a refusal by the reader.
Result<ToolRequest> read(const char* text) {
  return deserialize_tool_request(json::parse(text));
}

// A request that reads without error gives the marker "<accepted>", which no row expects. A row
// that should be refused but is not therefore fails as an ordinary text mismatch, and error() is
// called only when there is an error.
std::string message_of(const char* text) {
  Result<ToolRequest> request = read(text);
  return request ? "<accepted>" : request.error().text();
}

// Compared word for word, so the order counts as well as the names: it is the order of the
// request's variants, with the three file actions last. A new or renamed tool changes this text
// and with it the rows for `Zip`, `zip ` and `nope`. The match is exact in case and spaces, which
// is why `zip ` with a trailing blank is unknown.
const char kAllTools[] =
    "one of `compress`, `metadata`, `tune`, `backdrop`, `cropPicture`, `redactPicture`, "
    "`resize`, `rotate`, `imagesToPdf`, `collage`, `trimVideo`, `cropVideo`, `speed`, `join`, "
    "`frames`, `splitVideo`, `redactVideo`, `normalize`, `visualize`, `trimAudio`, `channels`, "
    "`bleep`, `markupPdf`, `mergePdf`, `pagesPdf`, `splitPdf`, `duplicate`, `checksum`, `zip`";

// The same full list is expected from `collage` and from `frames`, although it names sound and
// text formats too: the reader knows only whether a format exists, not whether it suits the tool.
// Aliases and capitals are not accepted, so `jpeg`, `JPG` and `PNG` are refused while `jpg` and
// `png` are read.
const char kAllFormats[] =
    "one of `jpg`, `png`, `heic`, `webp`, `avif`, `tiff`, `bmp`, `gif`, `ico`, `svg`, `mp3`, "
    "`m4a`, `wav`, `flac`, `ogg`, `opus`, `aiff`, `wma`, `mp4`, `mov`, `mkv`, `webm`, `avi`, "
    "`wmv`, `pdf`, `docx`, `rtf`, `txt`, `md`, `html`, `srt`, `vtt`";

// One request with its two spellings. The outer spelling does not bind the inner ones: a keyed
// request may hold a region as [0.5,0.5,0.1,0.1], and a positional one may hold it as an object.
// Inner arrays follow declared order and may stop early when the rest has defaults or is optional:
// [null,null,25] for `resize` sets percent to 25 and leaves exact false. An enum field also takes
// a map of one name, as in {"a4":null} or {"black":{}}, and the kind of a mark takes its index, so
// 3 is `text`.
struct ReadCase {
  // Keys match by exact case and unknown ones are passed over, so a misspelt key leaves the
  // default in place without a refusal: "maxheight":720 reads as no max_height, and "Tone":false
  // leaves tone true. Rows with such keys pin that behaviour.
  const char* keyed;
  const char* positional;  // null where the row is about the keyed form only
  // Members that a row does not name take their own initialisers. A row that spells a default out
  // therefore pins its value, as -16.0 does for a `normalize` without "loudness", while a row that
  // leaves it out only shows that the reader and the initialiser agree. Values without meaning for
  // a tool, such as a start of 5 with an end of 2, are expected unchanged.
  ToolRequest expected;
};

// Every variant, read from both forms with its defaults, and with its other fields given.
const ReadCase kReadCases[] = {
    {R"({"tool":"compress","files":["a.mp4","b.png"]})",
     R"(["compress",["a.mp4","b.png"]])",
     {R::Compress{.files = {"a.mp4", "b.png"}}}},
    {R"({"tool":"compress","files":[],"maxHeight":1080})",
     R"(["compress",[],1080])",
     {R::Compress{.files = {}, .max_height = 1080}}},
    {R"({"tool":"compress","files":["a.mp4"],"maxHeight":0})",
     R"(["compress",["a.mp4"],0])",
     {R::Compress{.files = {"a.mp4"}, .max_height = 0}}},
    {R"({"tool":"compress","files":["a.mp4"],"maxHeight":null})",
     R"(["compress",["a.mp4"],null])",
     {R::Compress{.files = {"a.mp4"}}}},
    {R"({"tool":"compress","files":["a.mp4"],"maxheight":720})",
     nullptr,
     {R::Compress{.files = {"a.mp4"}}}},
    {R"({"tool":"metadata","files":["a.mp3"]})",
     R"(["metadata",["a.mp3"]])",
     {R::Metadata{.files = {"a.mp3"}, .tags = {}, .strip = true}}},
    {R"({"tool":"metadata","files":["a.mp3"],"strip":false,"tags":{"title":"T","album":"A"}})",
     R"(["metadata",["a.mp3"],{"title":"T","album":"A"},false])",
     {R::Metadata{.files = {"a.mp3"}, .tags = {{"album", "A"}, {"title", "T"}}, .strip = false}}},
    {R"({"tool":"tune","files":["a.jpg"],"settings":{}})",
     R"(["tune",["a.jpg"],{}])",
     {R::Tune{.files = {"a.jpg"}, .settings = {}}}},
    {R"({"tool":"tune","files":["a.jpg"],"settings":{"brightness":1,"sharpen":0.5,
         "grayscale":true}})",
     R"(["tune",["a.jpg"],[1,0,0,0,0.5,true]])",
     {R::Tune{.files = {"a.jpg"},
              .settings = {.brightness = 1, .sharpen = 0.5f, .grayscale = true}}}},
    {R"({"tool":"backdrop","files":["a.jpg"],"settings":{}})",
     R"(["backdrop",["a.jpg"],[]])",
     {R::Backdrop{
         .files = {"a.jpg"},
         .settings = {.padding = 0.08f, .color = "#f2f2f7", .radius = 0.03f, .shadow = true}}}},
    {R"({"tool":"backdrop","files":["a.jpg"],"settings":{"color":"transparent","shadow":false}})",
     R"(["backdrop",["a.jpg"],[0.08,"transparent",0.03,false]])",
     {R::Backdrop{.files = {"a.jpg"}, .settings = {.color = "transparent", .shadow = false}}}},
    {R"({"tool":"cropPicture","file":"a.png","region":{"x":0.1,"y":0.2,"w":0.5,"h":1}})",
     R"(["cropPicture","a.png",[0.1,0.2,0.5,1]])",
     {R::CropPicture{.file = "a.png", .region = {0.1, 0.2, 0.5, 1.0}}}},
    {R"({"tool":"redactPicture","file":"a.png","regions":[]})",
     R"(["redactPicture","a.png",[]])",
     {R::RedactPicture{.file = "a.png", .regions = {}, .style = RedactStyle::blur}}},
    {R"({"tool":"redactPicture","file":"a.png","style":"pixelate",
         "regions":[{"x":0,"y":0,"w":1,"h":1},[0.5,0.5,0.1,0.1]]})",
     R"(["redactPicture","a.png",[[0,0,1,1],{"h":0.1,"w":0.1,"y":0.5,"x":0.5}],"pixelate"])",
     {R::RedactPicture{.file = "a.png",
                       .regions = {{0, 0, 1, 1}, {0.5, 0.5, 0.1, 0.1}},
                       .style = RedactStyle::pixelate}}},
    {R"({"tool":"redactPicture","file":"a.png","regions":[],"style":{"black":{}}})",
     R"(["redactPicture","a.png",[],"black"])",
     {R::RedactPicture{.file = "a.png", .style = RedactStyle::black}}},
    {R"({"tool":"resize","files":["a.png"],"settings":{"width":null,"percent":25}})",
     R"(["resize",["a.png"],[null,null,25]])",
     {R::Resize{.files = {"a.png"}, .settings = {.percent = 25.0f, .exact = false}}}},
    {R"({"tool":"resize","files":["a.png"],"settings":{"width":800,"height":600,"exact":true}})",
     R"(["resize",["a.png"],[800,600,null,true]])",
     {R::Resize{.files = {"a.png"}, .settings = {.width = 800, .height = 600, .exact = true}}}},
    {R"({"tool":"rotate","files":["a.png"],"turn":{}})",
     R"(["rotate",["a.png"],{}])",
     {R::Rotate{.files = {"a.png"}, .turn = {}}}},
    {R"({"tool":"rotate","files":["a.png"],"turn":{"quarterTurns":-1,"flipVertical":true}})",
     R"(["rotate",["a.png"],[-1,false,true]])",
     {R::Rotate{.files = {"a.png"}, .turn = {.quarter_turns = -1, .flip_vertical = true}}}},
    {R"({"tool":"imagesToPdf","files":["a.png"]})",
     R"(["imagesToPdf",["a.png"]])",
     {R::ImagesToPdf{.files = {"a.png"}, .page_size = PageSize::fit, .margin = 0.0}}},
    {R"({"tool":"imagesToPdf","files":["a.png"],"pageSize":{"a4":null},"margin":24})",
     R"(["imagesToPdf",["a.png"],"a4",24])",
     {R::ImagesToPdf{.files = {"a.png"}, .page_size = PageSize::a4, .margin = 24.0}}},
    {R"({"tool":"imagesToPdf","files":[],"pageSize":"letter","margin":12.5})",
     R"(["imagesToPdf",[],"letter",12.5])",
     {R::ImagesToPdf{.files = {}, .page_size = PageSize::letter, .margin = 12.5}}},
    {R"({"tool":"collage","files":["a.png","b.png"],"settings":{}})",
     R"(["collage",["a.png","b.png"],{}])",
     {R::Collage{.files = {"a.png", "b.png"},
                 .settings = {.columns = 3,
                              .cell = 600,
                              .aspect = 1.0f,
                              .gap = 16,
                              .background = "#ffffff",
                              .fill = true},
                 .format = Format::png}}},
    {R"({"tool":"collage","files":["a.png"],"settings":[2,300,1.5,0,"transparent",false],
         "format":"pdf"})",
     R"(["collage",["a.png"],{"columns":2,"cell":300,"aspect":1.5,"gap":0,
         "background":"transparent","fill":false},"pdf"])",
     {R::Collage{.files = {"a.png"},
                 .settings = {.columns = 2,
                              .cell = 300,
                              .aspect = 1.5f,
                              .gap = 0,
                              .background = "transparent",
                              .fill = false},
                 .format = Format::pdf}}},
    {R"({"tool":"trimVideo","file":"a.mp4","start":1.5,"end":3})",
     R"(["trimVideo","a.mp4",1.5,3])",
     {R::TrimVideo{.file = "a.mp4", .start = 1.5, .end = 3.0, .fade_in = 0.0, .fade_out = 0.0}}},
    {R"({"tool":"trimVideo","file":"a.mp4","start":5,"end":2,"fadeIn":1,"fadeOut":-0.5})",
     R"(["trimVideo","a.mp4",5,2,1,-0.5])",
     {R::TrimVideo{.file = "a.mp4", .start = 5, .end = 2, .fade_in = 1, .fade_out = -0.5}}},
    {R"({"tool":"cropVideo","file":"a.mp4","region":[0,0,0.5,0.5]})",
     R"(["cropVideo","a.mp4",{"x":0,"y":0,"w":0.5,"h":0.5}])",
     {R::CropVideo{.file = "a.mp4", .region = {0, 0, 0.5, 0.5}}}},
    {R"({"tool":"speed","file":"a.mp4","factor":2})",
     R"(["speed","a.mp4",2])",
     {R::Speed{.file = "a.mp4", .factor = 2.0, .keep_audio = true}}},
    {R"({"tool":"speed","file":"a.mp4","factor":100,"keepAudio":false})",
     R"(["speed","a.mp4",100,false])",
     {R::Speed{.file = "a.mp4", .factor = 100.0, .keep_audio = false}}},
    {R"({"tool":"join","files":[]})", R"(["join",[]])", {R::Join{.files = {}}}},
    {R"({"tool":"join","files":["a.mp4"]})",
     R"(["join",["a.mp4"]])",
     {R::Join{.files = {"a.mp4"}}}},
    {R"({"tool":"frames","file":"a.mp4","every":2})",
     R"(["frames","a.mp4",2])",
     {R::Frames{.file = "a.mp4", .every = 2.0, .format = Format::png}}},
    {R"({"tool":"frames","file":"a.mp4","every":0.5,"format":"jpg"})",
     R"(["frames","a.mp4",0.5,"jpg"])",
     {R::Frames{.file = "a.mp4", .every = 0.5, .format = Format::jpg}}},
    {R"({"tool":"splitVideo","file":"a.mp4"})",
     R"(["splitVideo","a.mp4"])",
     {R::SplitVideo{.file = "a.mp4", .cuts = {}, .parts = std::nullopt}}},
    {R"({"tool":"splitVideo","file":"a.mp4","cuts":[20,5,5],"parts":3})",
     R"(["splitVideo","a.mp4",[20,5,5],3])",
     {R::SplitVideo{.file = "a.mp4", .cuts = {20.0, 5.0, 5.0}, .parts = 3}}},
    {R"({"tool":"splitVideo","file":"a.mp4","parts":null,"Parts":3,"extra":1})",
     R"(["splitVideo","a.mp4",[],null])",
     {R::SplitVideo{.file = "a.mp4"}}},
    {R"({"tool":"splitVideo","file":"a.mp4","parts":4})",
     R"(["splitVideo","a.mp4",[],4])",
     {R::SplitVideo{.file = "a.mp4", .cuts = {}, .parts = 4}}},
    {R"({"tool":"redactVideo","file":"a.mp4","regions":[[0,0,1,1]]})",
     R"(["redactVideo","a.mp4",[[0,0,1,1]]])",
     {R::RedactVideo{.file = "a.mp4",
                     .regions = {{0, 0, 1, 1}},
                     .style = RedactStyle::blur,
                     .window = std::nullopt}}},
    {R"({"tool":"redactVideo","file":"a.mp4","regions":[],"style":"black","window":[2,8]})",
     R"(["redactVideo","a.mp4",[],"black",[2,8]])",
     {R::RedactVideo{.file = "a.mp4",
                     .regions = {},
                     .style = RedactStyle::black,
                     .window = TimeSpan{2.0, 8.0}}}},
    {R"({"tool":"redactVideo","file":"a.mp4","regions":[],"window":null})",
     R"(["redactVideo","a.mp4",[],"blur",null])",
     {R::RedactVideo{.file = "a.mp4", .regions = {}}}},
    {R"({"tool":"normalize","files":["a.mp3"]})",
     R"(["normalize",["a.mp3"]])",
     {R::Normalize{.files = {"a.mp3"}, .loudness = -16.0}}},
    {R"({"tool":"normalize","files":[],"loudness":-14})",
     R"(["normalize",[],-14])",
     {R::Normalize{.files = {}, .loudness = -14.0}}},
    {R"({"tool":"normalize","files":[],"loudness":-14.5})",
     R"(["normalize",[],-14.5])",
     {R::Normalize{.files = {}, .loudness = -14.5}}},
    {R"({"tool":"visualize","file":"a.mp3","style":"spectrum","color":"#ff0000","width":1280,
         "height":720})",
     R"(["visualize","a.mp3","spectrum","#ff0000",1280,720])",
     {R::Visualize{.file = "a.mp3",
                   .style = VisualizeStyle::spectrum,
                   .color = "#ff0000",
                   .width = 1280,
                   .height = 720}}},
    {R"({"tool":"trimAudio","file":"a.mp3","start":1.5,"end":3})",
     R"(["trimAudio","a.mp3",1.5,3])",
     {R::TrimAudio{.file = "a.mp3", .start = 1.5, .end = 3.0, .fade_in = 0.0, .fade_out = 0.0}}},
    {R"({"tool":"trimAudio","file":"a.mp3","start":5,"end":2,"fadeIn":0.5,"fadeOut":2})",
     R"(["trimAudio","a.mp3",5,2,0.5,2])",
     {R::TrimAudio{.file = "a.mp3", .start = 5, .end = 2, .fade_in = 0.5, .fade_out = 2}}},
    {R"({"tool":"channels","files":["a.mp3"],"mode":"mono"})",
     R"(["channels",["a.mp3"],"mono"])",
     {R::Channels{.files = {"a.mp3"}, .mode = ChannelsMode::mono}}},
    {R"({"tool":"channels","files":["a.mp3"],"mode":"swap"})",
     R"(["channels",["a.mp3"],"swap"])",
     {R::Channels{.files = {"a.mp3"}, .mode = ChannelsMode::swap}}},
    {R"({"tool":"bleep","file":"a.mp3","ranges":[[1,2],[3.5,4]],"Tone":false})",
     R"(["bleep","a.mp3",[[1,2],[3.5,4]]])",
     {R::Bleep{.file = "a.mp3", .ranges = {{1.0, 2.0}, {3.5, 4.0}}, .tone = true}}},
    {R"({"tool":"bleep","file":"a.mp3","ranges":[],"tone":false})",
     R"(["bleep","a.mp3",[],false])",
     {R::Bleep{.file = "a.mp3", .ranges = {}, .tone = false}}},
    {R"({"tool":"markupPdf","file":"a.pdf","marks":[]})",
     R"(["markupPdf","a.pdf",[]])",
     {R::MarkupPdf{.file = "a.pdf", .marks = {}}}},
    {R"({"tool":"markupPdf","file":"a.pdf","marks":[
         {"kind":"highlight","page":0,"x":0.1,"y":0.2,"w":0.3,"h":0.05,"color":"#ffd400",
          "filled":false},
         ["box",1,0.1,0.1,0.2,0.2,"#ffffff",true],
         {"page":0,"points":[[0,0],[0.5,0.5]],"color":"#111111","width":2.2,"kind":"ink"},
         {"kind":3,"page":2,"x":0.1,"y":0.2,"size":0.026,"text":"Hi\n there","color":"#e5243b"}]})",
     nullptr,
     {R::MarkupPdf{.file = "a.pdf",
                   .marks = {{Mark::Highlight{0, 0.1, 0.2, 0.3, 0.05, "#ffd400"}},
                             {Mark::Box{1, 0.1, 0.1, 0.2, 0.2, "#ffffff", true}},
                             {Mark::Ink{0, {{0, 0}, {0.5, 0.5}}, "#111111", 2.2}},
                             {Mark::Text{2, 0.1, 0.2, 0.026, "Hi\n there", "#e5243b"}}}}}},
    {R"({"tool":"mergePdf","files":["a.pdf","b.pdf","c.pdf"]})",
     R"(["mergePdf",["a.pdf","b.pdf","c.pdf"]])",
     {R::MergePdf{.files = {"a.pdf", "b.pdf", "c.pdf"}}}},
    {R"({"tool":"pagesPdf","files":["a.pdf"],"picks":[]})",
     R"(["pagesPdf",["a.pdf"],[]])",
     {R::PagesPdf{.files = {"a.pdf"}, .picks = {}}}},
    {R"({"tool":"pagesPdf","files":["a.pdf"],"picks":[{"source":5,"page":0},[1,2],
         {"source":0,"page":3,"rotate":270}]})",
     R"(["pagesPdf",["a.pdf"],[[5,0],{"source":1,"page":2},[0,3,270]]])",
     {R::PagesPdf{.files = {"a.pdf"}, .picks = {{5, 0, 0}, {1, 2, 0}, {0, 3, 270}}}}},
    {R"({"tool":"splitPdf","file":"a.pdf","Ranges":"1-3"})",
     R"(["splitPdf","a.pdf"])",
     {R::SplitPdf{.file = "a.pdf", .ranges = ""}}},
    {R"({"tool":"splitPdf","file":"a.pdf","ranges":"1-3, 5, 8-"})",
     R"(["splitPdf","a.pdf","1-3, 5, 8-"])",
     {R::SplitPdf{.file = "a.pdf", .ranges = "1-3, 5, 8-"}}},
    {R"({"tool":"duplicate","files":["a.txt"]})",
     R"(["duplicate",["a.txt"]])",
     {R::Duplicate{.files = {"a.txt"}}}},
    {R"({"tool":"checksum","files":["a.txt","b.txt"]})",
     R"(["checksum",["a.txt","b.txt"]])",
     {R::Checksum{.files = {"a.txt", "b.txt"}}}},
    {R"({"tool":"zip","files":["a.png","b.png"]})",
     R"(["zip",["a.png","b.png"]])",
     {R::Zip{.files = {"a.png", "b.png"}}}},
    // Unknown keys are ignored whatever they hold; the last of a repeated key is kept.
    {R"({"files":[],"tool":"zip","x":null,"y":{"a":1},"Files":7})", nullptr, {R::Zip{.files = {}}}},
    {R"({"tool":"zip","files":["a"],"files":["b","c"]})", nullptr, {R::Zip{.files = {"b", "c"}}}},
    {R"({"tool":"zip","tool":"checksum","files":["a"]})", nullptr, {R::Checksum{.files = {"a"}}}},
};

// Checks three things for a row: both spellings give the expected request, that request can be
// written, and the written form gives it back. The last two start from `expected` and not from
// what was read, so they also run for rows without a positional text.
TEST(ToolRequestTest, ReadsEveryVariantInBothForms) {
  // One flag per alternative of the variant, all false at the start. The size comes from the type,
  // so adding an alternative adds a flag, and the loop at the end fails until the table has a row
  // for it.
  bool covered[std::variant_size_v<decltype(ToolRequest::value)>] = {};
  for (const auto& c : kReadCases) {
    // Set before anything is read: it records that the table has a row for the variant, while the
    // assertions below judge whether that row works.
    covered[c.expected.value.index()] = true;
    for (const char* text : {c.keyed, c.positional}) {
      // A null here is the missing positional text of a row that only makes sense with keys, for
      // example one with an unknown or repeated key, which an array cannot express.
      if (text == nullptr) continue;
      Result<ToolRequest> request = read(text);
      // ASSERT and not EXPECT, because the next line dereferences the result, which holds no
      // request after a refusal. The price is that the first unreadable row ends the test. The
      // streamed message is evaluated only on failure, so error() is not called on a result that
      // has none.
      ASSERT_TRUE(request) << text << "\n" << request.error().text();
      EXPECT_EQ(*request, c.expected) << text;
    }
    // The written form reads back as the same request.
    Result<nlohmann::ordered_json> written = tool_request_json(c.expected);
    ASSERT_TRUE(written) << c.keyed;
    // The writer returns ordered_json and the reader takes json, so the value is converted, which
    // sorts its keys. The declared order is thus lost here and has its own test below. The value
    // is not turned into text in between, so this compares the numbers as stored and not their
    // printed digits.
    Result<ToolRequest> again = deserialize_tool_request(json(*written));
    ASSERT_TRUE(again) << written->dump() << "\n" << again.error().text();
    EXPECT_EQ(*again, c.expected) << written->dump();
  }
  // Runs after the whole table and uses EXPECT, so each uncovered variant is reported by its index
  // in one run.
  for (size_t i = 0; i < std::size(covered); ++i)
    EXPECT_TRUE(covered[i]) << "variant " << i;
}

// Ties three orders together: the alternatives of the variant, the entries of the registry and the
// three file actions. The position of an alternative is used as the index of its registry entry,
// so inserting a tool in one place and not at the same place in the other shifts the ids after it
// and fails here.
TEST(ToolRequestTest, VariantsFollowTheRegistry) {
  // Has to hold before the loop, since it bounds both lookups below: an index under kToolCount
  // falls in the registry, and the three that remain fall in `actions`. ASSERT stops the test
  // before a wrong count could index past the end of either.
  ASSERT_EQ(std::variant_size_v<decltype(ToolRequest::value)>, kToolCount + 3);
  for (const auto& c : kReadCases) {
    size_t index = c.expected.value.index();
    std::string id(tool_id(c.expected));
    if (index < kToolCount) {
      EXPECT_EQ(id, tool_registry()[index].id) << c.keyed;
    } else {
      // The order must be that of the last three alternatives. `checksum` is the second after the
      // tools, so its index is kToolCount + 1 and the subtraction gives 1.
      const char* actions[] = {"duplicate", "checksum", "zip"};
      EXPECT_EQ(id, actions[index - kToolCount]) << c.keyed;
    }
  }
}

// The rows fix which problem wins when there are several. The tool is settled first, so an unknown
// `nope` is reported before "files":7. Then the present keys are read in byte order: with tags []
// and strip 1 the message is about strip, as "strip" sorts before "tags". Only after that are
// absent fields reported, in declared order: `tune` with settings null and no files complains
// about the null, and an empty `visualize` misses `file` first, although "color" sorts earlier.
TEST(ToolRequestTest, RefusesWithOneExactMessage) {
  // In the positional form lengths are counted without the tool id, so ["zip"] has length 0. An
  // array that ends before a required field names the variant and its full number of fields,
  // defaulted ones included: ["compress"] expects 2 although one value would do. An array that is
  // too long has another wording, "expected 2 elements in sequence". Positions cannot be skipped:
  // in ["splitVideo","a.mp4",4] the 4 lands on cuts and is refused as not being a sequence, so
  // setting parts needs [] before it.
  struct {
    // Whole numbers must be written as such: 3.0 and 1e3 are floating point to the parser and are
    // refused for u32, while a plain 3 is taken for an f64. A number of the right type but out of
    // range is an "invalid value" and not an "invalid type": -1, or 4294967296, which is one more
    // than a u32 can hold. Booleans are not converted either, so 0 and "false" are refused.
    const char* json;
    // A std::string that owns its text, because several rows build their message by joining a
    // prefix with kAllTools or kAllFormats. A const char* into such a temporary would dangle once
    // the table is built.
    std::string message;
  } cases[] = {
      // The request as a whole.
      {"null", "invalid type: null, expected internally tagged enum ToolRequest"},
      {R"("zip")", "invalid type: string \"zip\", expected internally tagged enum ToolRequest"},
      {"5", "invalid type: integer `5`, expected internally tagged enum ToolRequest"},
      {"true", "invalid type: boolean `true`, expected internally tagged enum ToolRequest"},
      {R"({"files":["a"]})", "missing field `tool`"},
      {"{}", "missing field `tool`"},
      {"[]", "missing field `tool`"},
      {R"({"tool":"Zip","files":[]})", std::string("unknown variant `Zip`, expected ") + kAllTools},
      {R"(["zip "])", std::string("unknown variant `zip `, expected ") + kAllTools},
      {R"({"tool":7})", "invalid type: integer `7`, expected variant identifier"},
      {R"([0,[]])", "invalid type: integer `0`, expected variant identifier"},
      {R"({"tool":null})", "invalid type: null, expected variant identifier"},
      {R"({"tool":{"zip":null}})", "invalid type: map, expected variant identifier"},
      {R"({"files":7,"tool":"nope"})",
       std::string("unknown variant `nope`, expected ") + kAllTools},
      // The file actions and the shapes of paths.
      {R"({"tool":"zip"})", "missing field `files`"},
      {R"(["zip"])", "invalid length 0, expected struct variant ToolRequest::Zip with 1 element"},
      {R"(["duplicate",["a"],1,2])", "invalid length 3, expected 1 element in sequence"},
      {R"({"tool":"zip","files":"a.png"})", "invalid type: string \"a.png\", expected a sequence"},
      {R"({"tool":"checksum","files":[1]})", "invalid type: integer `1`, expected path string"},
      {R"({"tool":"zip","files":["a",null]})", "invalid type: null, expected path string"},
      {R"({"tool":"cropPicture","file":["a.png"],"region":[0,0,1,1]})",
       "invalid type: sequence, expected path string"},
      // Picture tools.
      {R"({"tool":"compress"})", "missing field `files`"},
      {R"({"tool":"compress","files":[],"maxHeight":3.0})",
       "invalid type: floating point `3.0`, expected u32"},
      {R"({"tool":"compress","files":[],"maxHeight":1080.0})",
       "invalid type: floating point `1080.0`, expected u32"},
      {R"({"tool":"compress","files":[],"maxHeight":-1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"tool":"compress","files":[],"maxHeight":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"tool":"compress","files":[],"maxHeight":"1080"})",
       "invalid type: string \"1080\", expected u32"},
      {R"({"tool":"compress","files":[],"maxHeight":1e3})",
       "invalid type: floating point `1000.0`, expected u32"},
      {R"({"tool":"metadata","files":[],"strip":null})", "invalid type: null, expected a boolean"},
      {R"({"tool":"metadata","files":[],"strip":0})",
       "invalid type: integer `0`, expected a boolean"},
      {R"({"tool":"metadata","files":[],"strip":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"tool":"metadata","files":[],"tags":null})", "invalid type: null, expected a map"},
      {R"({"tool":"metadata","files":[],"tags":[]})", "invalid type: sequence, expected a map"},
      {R"({"tool":"metadata","files":[],"tags":{"title":7}})",
       "invalid type: integer `7`, expected a string"},
      {R"({"tool":"metadata","files":[],"tags":[],"strip":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"tool":"tune","files":[]})", "missing field `settings`"},
      {R"({"tool":"tune"})", "missing field `files`"},
      {R"({"tool":"tune","settings":null})", "invalid type: null, expected struct Tune"},
      {R"({"tool":"backdrop","files":[]})", "missing field `settings`"},
      {R"({"tool":"backdrop"})", "missing field `files`"},
      {R"({"tool":"backdrop","files":[],"settings":"x"})",
       "invalid type: string \"x\", expected struct Backdrop"},
      {R"({"tool":"resize","files":[]})", "missing field `settings`"},
      {R"({"tool":"resize","files":[],"settings":7})",
       "invalid type: integer `7`, expected struct Resize"},
      {R"({"tool":"rotate","files":[]})", "missing field `turn`"},
      {R"({"tool":"rotate"})", "missing field `files`"},
      {R"({"tool":"rotate","files":[],"turn":null})", "invalid type: null, expected struct Turn"},
      {R"({"tool":"collage","files":[]})", "missing field `settings`"},
      {R"({"tool":"collage","files":[],"settings":true})",
       "invalid type: boolean `true`, expected struct Collage"},
      {R"({"tool":"cropPicture","files":["a.png"],"region":[0,0,1,1]})", "missing field `file`"},
      {R"({"tool":"cropPicture","file":"a.png"})", "missing field `region`"},
      {R"({"tool":"cropPicture","file":"a.png","region":null})",
       "invalid type: null, expected struct Region"},
      {R"({"tool":"redactPicture","file":"a.png","regions":[],"style":"Blur"})",
       "unknown variant `Blur`, expected one of `blur`, `pixelate`, `black`"},
      {R"({"tool":"redactPicture","file":"a.png"})", "missing field `regions`"},
      {R"({"tool":"redactPicture"})", "missing field `file`"},
      {R"({"tool":"redactPicture","file":"a.png","regions":[[0,0,1,1],[0,0,1]]})",
       "invalid length 3, expected struct Region with 4 elements"},
      {R"({"tool":"imagesToPdf","files":[],"margin":null})", "invalid type: null, expected f64"},
      {R"({"tool":"imagesToPdf","files":[],"margin":"24"})",
       "invalid type: string \"24\", expected f64"},
      {R"({"tool":"imagesToPdf","files":[],"pageSize":"A4"})",
       "unknown variant `A4`, expected one of `fit`, `a4`, `letter`"},
      {R"({"tool":"imagesToPdf","files":[],"pageSize":"A4","margin":null})",
       "invalid type: null, expected f64"},
      {R"({"tool":"imagesToPdf","files":[],"pageSize":null})",
       "invalid type: null, expected string or map"},
      {R"({"tool":"collage","files":[],"settings":{},"format":"PNG"})",
       std::string("unknown variant `PNG`, expected ") + kAllFormats},
      {R"({"tool":"collage","files":[],"settings":null,"format":"PNG"})",
       std::string("unknown variant `PNG`, expected ") + kAllFormats},
      {R"(["tune",["a.jpg"]])",
       "invalid length 1, expected struct variant ToolRequest::Tune with 2 elements"},
      {R"(["rotate",["a.jpg"],{},1])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["metadata",["a.jpg"],{},true,1])", "invalid length 4, expected 3 elements in sequence"},
      {R"(["compress"])",
       "invalid length 0, expected struct variant ToolRequest::Compress with 2 elements"},
      {R"(["cropPicture","a.png"])",
       "invalid length 1, expected struct variant ToolRequest::CropPicture with 2 elements"},
      {R"(["redactPicture","a.png"])",
       "invalid length 1, expected struct variant ToolRequest::RedactPicture with 3 elements"},
      {R"(["collage",["a.png"]])",
       "invalid length 1, expected struct variant ToolRequest::Collage with 3 elements"},
      // Movie tools.
      {R"({"tool":"trimVideo","file":"a.mp4","start":1})", "missing field `end`"},
      {R"({"tool":"trimVideo","end":3})", "missing field `file`"},
      {R"({"tool":"trimVideo","file":"a.mp4","start":1,"end":3,"fadeIn":null})",
       "invalid type: null, expected f64"},
      {R"({"tool":"trimVideo","file":"a.mp4","start":"1.5","end":3})",
       "invalid type: string \"1.5\", expected f64"},
      {R"({"tool":"trimVideo","file":1,"start":0,"end":"x"})",
       "invalid type: string \"x\", expected f64"},
      {R"(["trimVideo","a.mp4",1])",
       "invalid length 2, expected struct variant ToolRequest::TrimVideo with 5 elements"},
      {R"({"tool":"cropVideo","file":"a.mp4"})", "missing field `region`"},
      {R"(["cropVideo","a.mp4"])",
       "invalid length 1, expected struct variant ToolRequest::CropVideo with 2 elements"},
      {R"({"tool":"speed","file":"a.mp4","factor":2,"keepAudio":0})",
       "invalid type: integer `0`, expected a boolean"},
      {R"({"tool":"speed","file":"a.mp4","factor":2,"keepAudio":"false"})",
       "invalid type: string \"false\", expected a boolean"},
      {R"({"tool":"speed","file":"a.mp4","factor":2,"keepAudio":null})",
       "invalid type: null, expected a boolean"},
      {R"(["speed","a.mp4"])",
       "invalid length 1, expected struct variant ToolRequest::Speed with 3 elements"},
      {R"({"tool":"join","files":"a.mp4"})", "invalid type: string \"a.mp4\", expected a sequence"},
      {R"({"tool":"join"})", "missing field `files`"},
      {R"(["join",["a.mp4"],5])", "invalid length 2, expected 1 element in sequence"},
      {R"(["join"])", "invalid length 0, expected struct variant ToolRequest::Join with 1 element"},
      {R"({"tool":"frames","file":"a.mp4","every":2,"format":"JPG"})",
       std::string("unknown variant `JPG`, expected ") + kAllFormats},
      {R"({"tool":"frames","file":"a.mp4","every":2,"format":"jpeg"})",
       std::string("unknown variant `jpeg`, expected ") + kAllFormats},
      {R"({"tool":"frames","file":"a.mp4","every":2,"format":null})",
       "invalid type: null, expected string or map"},
      {R"({"tool":"frames","file":"a.mp4"})", "missing field `every`"},
      {R"(["frames","a.mp4"])",
       "invalid length 1, expected struct variant ToolRequest::Frames with 3 elements"},
      {R"({"tool":"splitVideo","file":"a.mp4","parts":3.0})",
       "invalid type: floating point `3.0`, expected usize"},
      {R"({"tool":"splitVideo","file":"a.mp4","parts":-1})",
       "invalid value: integer `-1`, expected usize"},
      {R"({"tool":"splitVideo","file":"a.mp4","parts":"3"})",
       "invalid type: string \"3\", expected usize"},
      {R"({"tool":"splitVideo","file":"a.mp4","cuts":null})",
       "invalid type: null, expected a sequence"},
      {R"({"tool":"splitVideo","file":"a.mp4","cuts":[1,"2"]})",
       "invalid type: string \"2\", expected f64"},
      {R"(["splitVideo","a.mp4",4])", "invalid type: integer `4`, expected a sequence"},
      {R"(["splitVideo"])",
       "invalid length 0, expected struct variant ToolRequest::SplitVideo with 3 elements"},
      {R"({"tool":"redactVideo","file":"a.mp4","regions":[],"window":[5]})",
       "invalid length 1, expected a tuple of size 2"},
      {R"({"tool":"redactVideo","file":"a.mp4","regions":[],"window":[]})",
       "invalid length 0, expected a tuple of size 2"},
      {R"({"tool":"redactVideo","file":"a.mp4","regions":[],"window":[1,2,3]})",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"tool":"redactVideo","file":"a.mp4","regions":[],"window":{"start":1,"end":2}})",
       "invalid type: map, expected a tuple of size 2"},
      {R"({"tool":"redactVideo","file":"a.mp4","regions":[],"window":[1,"2"]})",
       "invalid type: string \"2\", expected f64"},
      {R"({"tool":"redactVideo","file":"a.mp4","regions":[],"style":"Blur"})",
       "unknown variant `Blur`, expected one of `blur`, `pixelate`, `black`"},
      {R"({"tool":"redactVideo","file":"a.mp4"})", "missing field `regions`"},
      {R"(["redactVideo","a.mp4"])",
       "invalid length 1, expected struct variant ToolRequest::RedactVideo with 4 elements"},
      {R"(["redactVideo","a.mp4",[],"blur",null,1])",
       "invalid length 5, expected 4 elements in sequence"},
      // Sound tools.
      {R"({"tool":"normalize"})", "missing field `files`"},
      {R"({"tool":"normalize","files":[],"loudness":"-14"})",
       "invalid type: string \"-14\", expected f64"},
      {R"({"tool":"normalize","files":[],"loudness":null})", "invalid type: null, expected f64"},
      {R"(["normalize",[],-14,1])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["normalize"])",
       "invalid length 0, expected struct variant ToolRequest::Normalize with 2 elements"},
      {R"({"tool":"visualize"})", "missing field `file`"},
      {R"({"tool":"visualize","file":"a.mp3"})", "missing field `style`"},
      {R"({"tool":"visualize","file":"a.mp3","style":"wave"})", "missing field `color`"},
      {R"({"tool":"visualize","file":"a.mp3","style":"wave","color":"#fff","height":1})",
       "missing field `width`"},
      {R"({"tool":"visualize","file":"a.mp3","style":"wave","color":"#fff","width":1})",
       "missing field `height`"},
      {R"({"tool":"visualize","file":"a","style":"wave","color":"#fff","width":1280.0,"height":1})",
       "invalid type: floating point `1280.0`, expected u32"},
      {R"({"tool":"visualize","file":"a","style":"wave","color":"#fff","width":-1,"height":1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"tool":"visualize","file":"a","style":"wave","color":"#f","width":4294967296,
           "height":1})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"tool":"visualize","file":"a","style":"wave","color":5,"width":1280.0,"height":1})",
       "invalid type: integer `5`, expected a string"},
      {R"({"tool":"visualize","file":"a","style":"Wave","color":"#fff","width":1,"height":1})",
       "unknown variant `Wave`, expected one of `wave`, `bars`, `spectrum`"},
      {R"(["visualize","a.mp3","bars","#fff",1280])",
       "invalid length 4, expected struct variant ToolRequest::Visualize with 5 elements"},
      {R"({"tool":"trimAudio","file":"a.mp3","start":1.5})", "missing field `end`"},
      {R"({"tool":"trimAudio","file":"a.mp3"})", "missing field `start`"},
      {R"(["trimAudio","a.mp3",1.5])",
       "invalid length 2, expected struct variant ToolRequest::TrimAudio with 5 elements"},
      {R"({"tool":"channels","files":[]})", "missing field `mode`"},
      {R"({"tool":"channels","files":[],"mode":"Mono"})",
       "unknown variant `Mono`, expected one of `mono`, `stereo`, `left`, `right`, `swap`"},
      {R"(["channels",["a.mp3"]])",
       "invalid length 1, expected struct variant ToolRequest::Channels with 2 elements"},
      {R"({"tool":"bleep","file":"a.mp3","ranges":[],"tone":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"tool":"bleep","file":"a.mp3","ranges":[],"tone":null})",
       "invalid type: null, expected a boolean"},
      {R"({"tool":"bleep","file":"a.mp3","ranges":[[1,2],[5]]})",
       "invalid length 1, expected a tuple of size 2"},
      {R"({"tool":"bleep","file":"a.mp3","ranges":[[1,2,3]]})",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"tool":"bleep","file":"a.mp3","ranges":[1]})",
       "invalid type: integer `1`, expected a tuple of size 2"},
      {R"({"tool":"bleep","file":"a.mp3"})", "missing field `ranges`"},
      {R"(["bleep","a.mp3"])",
       "invalid length 1, expected struct variant ToolRequest::Bleep with 3 elements"},
      // PDF tools.
      {R"({"tool":"splitPdf","file":"a.pdf","ranges":null})",
       "invalid type: null, expected a string"},
      {R"({"tool":"splitPdf","file":"a.pdf","ranges":5})",
       "invalid type: integer `5`, expected a string"},
      {R"({"tool":"splitPdf"})", "missing field `file`"},
      {R"(["splitPdf"])",
       "invalid length 0, expected struct variant ToolRequest::SplitPdf with 2 elements"},
      {R"(["splitPdf","a.pdf","1-2",3])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"tool":"markupPdf","file":"a.pdf"})", "missing field `marks`"},
      {R"({"tool":"markupPdf"})", "missing field `file`"},
      {R"({"tool":"markupPdf","file":"a.pdf","marks":[{"kind":"circle"}]})",
       "unknown variant `circle`, expected one of `highlight`, `box`, `ink`, `text`"},
      {R"({"tool":"markupPdf","file":"a.pdf","marks":[
           {"kind":"box","page":0,"x":0,"y":0,"w":1,"h":1,"color":"#000000"},
           {"kind":"box","page":0,"x":0,"y":0,"w":1,"h":1,"color":"#000000","filled":null}]})",
       "invalid type: null, expected a boolean"},
      {R"(["markupPdf","a.pdf"])",
       "invalid length 1, expected struct variant ToolRequest::MarkupPdf with 2 elements"},
      {R"({"tool":"mergePdf"})", "missing field `files`"},
      {R"(["mergePdf"])",
       "invalid length 0, expected struct variant ToolRequest::MergePdf with 1 element"},
      {R"(["mergePdf",["a.pdf"],1])", "invalid length 2, expected 1 element in sequence"},
      {R"({"tool":"pagesPdf","files":[]})", "missing field `picks`"},
      {R"({"tool":"pagesPdf","files":1,"picks":2})",
       "invalid type: integer `1`, expected a sequence"},
      {R"({"tool":"pagesPdf","files":[],"picks":[{"source":0,"page":0},{"source":1}]})",
       "missing field `page`"},
      {R"(["pagesPdf",["a.pdf"]])",
       "invalid length 1, expected struct variant ToolRequest::PagesPdf with 2 elements"},
  };
  // EXPECT lets the loop go on, so one run lists each row whose wording has changed. message_of()
  // never dereferences a failed result, so nothing here needs to stop early.
  for (const auto& c : cases)
    EXPECT_EQ(message_of(c.json), c.message) << c.json;
}

// Compares printed text, which pins the key names, their order and the form of numbers together.
// Floating point fields keep a decimal part, so an end of 3 is written 3.0, while whole number
// fields such as columns stay 3. Spans and points are written as arrays, but regions, marks, picks
// and settings become objects even when they were read from arrays: a turn of [-1] comes out with
// its three keys.
TEST(ToolRequestTest, WritesEveryFieldInDeclaredOrder) {
  struct {
    // Rows give as little as the reader accepts, so the remaining values in `written` come from
    // defaults. Tags go in as title, album and come out as album, title, since they are kept
    // sorted by key and not in the order given.
    const char* json;
    // Single precision fields use only values that binary holds exactly, such as 0.5 and 25. Their
    // text is then the same after widening to double, which would not be so for a value like 0.08.
    const char* written;
  } cases[] = {
      {R"({"tool":"compress","files":["a.mp4"]})",
       R"({"tool":"compress","files":["a.mp4"],"maxHeight":null})"},
      {R"({"tool":"metadata","files":[],"tags":{"title":"T","album":"A"}})",
       R"({"tool":"metadata","files":[],"tags":{"album":"A","title":"T"},"strip":true})"},
      {R"({"tool":"tune","files":[],"settings":{"grayscale":true}})",
       R"({"tool":"tune","files":[],"settings":{"brightness":0.0,"contrast":0.0,)"
       R"("saturation":0.0,"warmth":0.0,"sharpen":0.0,"grayscale":true}})"},
      {R"({"tool":"resize","files":[],"settings":{"percent":25}})",
       R"({"tool":"resize","files":[],"settings":{"width":null,"height":null,"percent":25.0,)"
       R"("exact":false}})"},
      {R"({"tool":"rotate","files":[],"turn":[-1]})",
       R"({"tool":"rotate","files":[],"turn":{"quarterTurns":-1,"flipHorizontal":false,)"
       R"("flipVertical":false}})"},
      {R"({"tool":"imagesToPdf","files":[]})",
       R"({"tool":"imagesToPdf","files":[],"pageSize":"fit","margin":0.0})"},
      {R"({"tool":"collage","files":[],"settings":{"aspect":0.5}})",
       R"({"tool":"collage","files":[],"settings":{"columns":3,"cell":600,"aspect":0.5,"gap":16,)"
       R"("background":"#ffffff","fill":true},"format":"png"})"},
      {R"({"tool":"trimVideo","file":"a.mp4","start":1.5,"end":3})",
       R"({"tool":"trimVideo","file":"a.mp4","start":1.5,"end":3.0,"fadeIn":0.0,"fadeOut":0.0})"},
      {R"({"tool":"splitVideo","file":"a.mp4","cuts":[2]})",
       R"({"tool":"splitVideo","file":"a.mp4","cuts":[2.0],"parts":null})"},
      {R"({"tool":"redactVideo","file":"a.mp4","regions":[[0,0,1,1]],"window":[2,8]})",
       R"({"tool":"redactVideo","file":"a.mp4","regions":[{"x":0.0,"y":0.0,"w":1.0,"h":1.0}],)"
       R"("style":"blur","window":[2.0,8.0]})"},
      {R"({"tool":"normalize","files":[]})", R"({"tool":"normalize","files":[],"loudness":-16.0})"},
      {R"({"tool":"bleep","file":"a.mp3","ranges":[[1,2]]})",
       R"({"tool":"bleep","file":"a.mp3","ranges":[[1.0,2.0]],"tone":true})"},
      {R"({"tool":"markupPdf","file":"a.pdf","marks":[["box",0,0,0,1,1,"#000000"],
           {"kind":"ink","page":1,"points":[[0,1]],"color":"#111111","width":2}]})",
       R"({"tool":"markupPdf","file":"a.pdf","marks":[{"kind":"box","page":0,"x":0.0,"y":0.0,)"
       R"("w":1.0,"h":1.0,"color":"#000000","filled":false},{"kind":"ink","page":1,)"
       R"("points":[[0.0,1.0]],"color":"#111111","width":2.0}]})"},
      {R"({"tool":"pagesPdf","files":["a.pdf"],"picks":[[0,1]]})",
       R"({"tool":"pagesPdf","files":["a.pdf"],"picks":[{"source":0,"page":1,"rotate":0}]})"},
      {R"({"tool":"splitPdf","file":"a.pdf"})",
       R"({"tool":"splitPdf","file":"a.pdf","ranges":""})"},
  };
  for (const auto& c : cases) {
    // The request comes from the reader and is not built by hand, so the defaults that get written
    // are those the reader filled in.
    Result<ToolRequest> request = read(c.json);
    // Both results are dereferenced further down, so a failure of either has to end the test here
    // and not only be noted.
    ASSERT_TRUE(request) << c.json;
    Result<nlohmann::ordered_json> written = tool_request_json(*request);
    ASSERT_TRUE(written) << c.json;
    // dump() without arguments gives compact text with no spaces. The check of order works because
    // ordered_json keeps keys as they were inserted; the same comparison through plain json would
    // see them sorted and could not notice a field out of place.
    EXPECT_EQ(written->dump(), c.written) << c.json;
  }
}

// The id has to be available where the written form is not, so this test asks for it on requests
// with files, without files and with a path that cannot be written.
TEST(ToolRequestTest, ToolIdComesFromTheVariantAlone) {
  EXPECT_EQ(tool_id({R::Checksum{.files = {"a.txt"}}}), "checksum");
  EXPECT_EQ(tool_id({R::Checksum{.files = {}}}), "checksum");
  // Only the file is given, and the region keeps its initial value, because the id may not depend
  // on any field. The id is in the mixed case of the JSON form and not in that of the type name.
  EXPECT_EQ(tool_id({R::CropPicture{.file = "a.png"}}), "cropPicture");

  // Only the file actions, from paths of the system, can hold a path that is not UTF-8; the
  // request has no JSON form then, but its job still has its kind.
  ToolRequest bad_path{R::Checksum{.files = {"ok.txt", std::string("caf\xe9.txt")}}};
  // The byte 0xE9 begins a three byte sequence in UTF-8, but a full stop follows it, so the path
  // is malformed. The good path before it shows that one bad entry is enough to leave the request
  // without a JSON form, while the id is still given.
  EXPECT_EQ(tool_id(bad_path), "checksum");
  Result<nlohmann::ordered_json> written = tool_request_json(bad_path);
  // Guards the next line, which reads the error and may only do so on a failed result.
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(), "path contains invalid UTF-8 characters");

  // A value that JSON cannot carry is written as null.
  ToolRequest infinite{R::Normalize{.files = {}, .loudness = -INFINITY}};
  // An infinity does not make writing fail, unlike a bad path. It is checked first because the
  // next line dereferences the result of a second, identical call.
  ASSERT_TRUE(tool_request_json(infinite));
  // The null appears when the number is printed, as JSON has no spelling for an infinity. Such a
  // request does not survive a round trip: loudness is not optional, so reading this text back is
  // refused with "invalid type: null, expected f64".
  EXPECT_EQ(tool_request_json(infinite)->dump(),
            R"({"tool":"normalize","files":[],"loudness":null})");
}

// Covers the list of paths that a request works on. It is taken from the request's own fields, and
// none of the files named here needs to exist.
TEST(ToolRequestTest, InputFiles) {
  using Paths = std::vector<std::filesystem::path>;
  // The order of the list is part of the result, as a merge depends on which file comes first.
  EXPECT_EQ(request_input_files({R::MergePdf{.files = {"a.pdf", "b.pdf", "c.pdf"}}}),
            (Paths{"a.pdf", "b.pdf", "c.pdf"}));
  // A variant with a single `file` gives a list of one, so callers can treat both kinds of variant
  // alike.
  EXPECT_EQ(request_input_files({R::SplitPdf{.file = "a.pdf"}}), (Paths{"a.pdf"}));
  // An empty list of files stays empty and is no error at this level, in line with the reader,
  // which accepts "files":[] too.
  EXPECT_EQ(request_input_files({R::Zip{.files = {}}}), Paths{});
  EXPECT_EQ(request_input_files({R::Visualize{.file = "/music/a.mp3"}}), (Paths{"/music/a.mp3"}));

  // Which field gives the inputs, per variant: the 16 with a list, the 13 with one file.
  std::string with_list;
  // Builds one text from the ids of the rows whose variant has a `files` member, in table order
  // and with repeats, each id followed by a space.
  for (const auto& c : kReadCases) {
    bool list = std::visit(
        [](const auto& v) {
          // The requires expression asks at compile time whether the alternative has a member
          // named `files`. It must depend on the type of the generic parameter: for a fixed type a
          // missing member would be a compile error and not false. std::visit then picks the
          // answer for the alternative held, which works since each one returns bool.
          return requires {
            v.files;
          };
        },
        c.expected.value);
    // The trailing space marks where an id ends, so the search below for an id and a space cannot
    // stop at the beginning of a longer one.
    if (list) with_list += std::string(tool_id(c.expected)) + " ";
  }
  // Relies on the order of the table: five `compress` rows come directly before the two `metadata`
  // rows, so the text begins with repeated "compress " and contains "compress metadata" once the
  // tool changes. Moving another row with a list between them would break this check.
  EXPECT_NE(with_list.find("compress metadata"), std::string::npos);
  // The variants with a single file, which must be absent from the text. Absence would also hold
  // for an id without any row, so this leans on the first test, which requires a row for each
  // variant.
  for (const char* id :
       {"cropPicture", "redactPicture", "trimVideo", "cropVideo", "speed", "frames", "splitVideo",
        "redactVideo", "visualize", "trimAudio", "bleep", "markupPdf", "splitPdf"}) {
    EXPECT_EQ(with_list.find(std::string(id) + " "), std::string::npos) << id;
  }
}

// A constructed value may hold numbers that JSON text cannot: they read as null, so they are
// refused where a number is needed and are no value where a field is optional.
TEST(ToolRequestTest, NumbersJsonCannotCarryNeverReachAnEngine) {
  // JSON text cannot spell these values, so the requests below are built as json objects and go to
  // the reader directly, not through read(). Inside such an object they are still stored as
  // floating point numbers, which is the case the reader has to catch.
  const double kNan = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  struct {
    // nlohmann turns a braced list into an object when each element is a pair that starts with a
    // string, which is how these rows get their keys. Empty lists are spelled json::array(),
    // because empty braces would give null, and the reader would then refuse "files" before it
    // reached the number under test.
    json request;
    // Two kinds of refusal are expected. NaN and both infinities are reported as null, without a
    // sign or a value. 1e39 and -3.5e38 are ordinary doubles but lie beyond the largest float,
    // about 3.4e38, so they are an "invalid value" and are quoted with all their digits. Narrowing
    // them without that check would turn them into infinities after the test for finite numbers.
    const char* message;  // null: accepted
  } cases[] = {
      {{{"tool", "normalize"}, {"files", json::array()}, {"loudness", kNan}},
       "invalid type: null, expected f64"},
      {{{"tool", "trimAudio"}, {"file", "a.mp3"}, {"start", -kInf}, {"end", 1}},
       "invalid type: null, expected f64"},
      {{{"tool", "tune"}, {"files", json::array()}, {"settings", {{"warmth", kInf}}}},
       "invalid type: null, expected f32"},
      {{{"tool", "bleep"}, {"file", "a"}, {"ranges", json::array({json::array({0, kNan})})}},
       "invalid type: null, expected f64"},
      {{{"tool", "resize"}, {"files", json::array()}, {"settings", {{"percent", kNan}}}}, nullptr},
      // Finite in double precision, but an infinity in single precision.
      {{{"tool", "tune"}, {"files", json::array()}, {"settings", {{"sharpen", 1e39}}}},
       "invalid value: floating point `1000000000000000000000000000000000000000.0`, expected f32"},
      {{{"tool", "backdrop"}, {"files", json::array()}, {"settings", {{"radius", -3.5e38}}}},
       "invalid value: floating point `-350000000000000000000000000000000000000.0`, expected f32"},
  };
  for (const auto& c : cases) {
    Result<ToolRequest> request = deserialize_tool_request(c.request);
    if (c.message == nullptr) {
      // dump() prints NaN and infinities as null, so in a failure message the value that was tried
      // is visible only as null.
      ASSERT_TRUE(request) << c.request.dump();
      // The one accepted row is a `resize`, whose percent is optional, so NaN there means no
      // percent. std::get throws when the request holds another alternative, so an accepted row
      // for a different tool would need its own check here.
      EXPECT_EQ(std::get<R::Resize>(request->value).settings.percent, std::nullopt);
    } else {
      // An accepted request has no error to read, so the test must stop here before the next line
      // asks for one.
      ASSERT_FALSE(request) << c.request.dump();
      EXPECT_EQ(request.error().text(), c.message) << c.request.dump();
    }
  }
}

}  // namespace
}  // namespace tovik
