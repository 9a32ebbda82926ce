/*
 * Feeds literal strings to the functions on the program's side of the page bridge and compares
 * what comes back. Messages from the page go through `read_bridge_request`, which yields either
 * one of several request types or an error, while web addresses and asset paths are judged by
 * functions of their own. In the other direction, the scripts and addresses meant for the page are
 * checked as text, or cut open and parsed as JSON. The tests share no state, so their order does
 * not matter.
 */
#include "app/pages/bridge_messages.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(BridgeMessagesTest, ReadsTheFiveKinds) {
  auto invoke = read_bridge_request(R"({"kind":"invoke","command":"app_info","args":{"a":1}})");
  ASSERT_TRUE(invoke);
  // `get_if` gives null when the variant holds another type, so the assertion after it has to stop
  // the test before the pointer is read.
  auto* command = std::get_if<BridgeInvoke>(&*invoke);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->command, "app_info");
  EXPECT_EQ(command->args, nlohmann::json({{"a", 1}}));

  auto dialog = read_bridge_request(
      R"({"kind":"dialog","options":{"multiple":true,"directory":false,"title":"Pick"}})");
  ASSERT_TRUE(dialog);
  auto* options = std::get_if<BridgeDialog>(&*dialog);
  ASSERT_NE(options, nullptr);
  EXPECT_TRUE(options->multiple);
  EXPECT_FALSE(options->directory);
  EXPECT_EQ(options->title, "Pick");
  // A message without filters is valid and reads as an empty list, not as an error.
  EXPECT_TRUE(options->filters.empty());

  auto pdfs = read_bridge_request(
      R"({"kind":"dialog","options":{"filters":[{"name":"PDF","extensions":["pdf","PDF2"]}]}})");
  ASSERT_TRUE(pdfs);
  const auto& filters = std::get<BridgeDialog>(*pdfs).filters;
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0].name, "PDF");
  // Extensions keep the letter case the page sent: "PDF2" is not lowered.
  EXPECT_EQ(filters[0].extensions, (std::vector<std::string>{"pdf", "PDF2"}));

  auto clip = read_bridge_request(R"({"kind":"clipboard","text":"abc"})");
  ASSERT_TRUE(clip);
  EXPECT_EQ(std::get<BridgeClipboard>(*clip).text, "abc");

  auto url = read_bridge_request(R"({"kind":"open_url","url":"https://example.org/a"})");
  ASSERT_TRUE(url);
  EXPECT_EQ(std::get<BridgeOpenUrl>(*url).url, "https://example.org/a");

  auto drag = read_bridge_request(R"({"kind":"drag"})");
  ASSERT_TRUE(drag);
  // A drag carries no data, so the type held is all there is to check.
  EXPECT_TRUE(std::holds_alternative<BridgeStartDragging>(*drag));
}

TEST(BridgeMessagesTest, RefusesWhatThePageMayNotAsk) {
  // The messages fail at different depths: text that is not JSON, JSON that is not an object, a
  // kind that is absent or unknown, a field that is absent or of the wrong type, and last a
  // well-formed field whose value is refused. The `javascript:` entry needs the raw string
  // delimiter `x`, since its `)"` would end a plain raw string early.
  const char* refused[] = {
      "",
      "not json",
      "[1,2]",
      R"({"command":"app_info"})",
      R"({"kind":"shell","command":"rm -rf /"})",
      R"({"kind":"eval","code":"x"})",
      R"({"kind":"invoke"})",
      R"({"kind":"invoke","command":7})",
      R"({"kind":"dialog","options":{"multiple":"yes"}})",
      R"({"kind":"dialog","options":[]})",
      R"({"kind":"dialog","options":{"filters":"pdf"}})",
      R"({"kind":"dialog","options":{"filters":[{"name":"PDF"}]}})",
      R"({"kind":"dialog","options":{"filters":[{"name":"PDF","extensions":[]}]}})",
      // Extensions become the dialog's patterns: no pattern characters, no dots, no paths.
      R"({"kind":"dialog","options":{"filters":[{"name":"Any","extensions":["*"]}]}})",
      R"({"kind":"dialog","options":{"filters":[{"name":"PDF","extensions":[".pdf"]}]}})",
      R"({"kind":"dialog","options":{"filters":[{"name":"PDF","extensions":["pdf/x"]}]}})",
      R"({"kind":"dialog","options":{"filters":[{"name":"PDF","extensions":[7]}]}})",
      R"({"kind":"clipboard","text":5})",
      R"({"kind":"open_url","url":"file:///etc/passwd"})",
      R"x({"kind":"open_url","url":"javascript:alert(1)"})x",
      R"({"kind":"open_url"})",
  };
  for (const char* message : refused) {
    auto request = read_bridge_request(message);
    // Reading `error()` below needs a failed result, so an accepted message ends the test here.
    ASSERT_FALSE(request) << message;
    // Only the start of the text is fixed; what follows it may differ from one refusal to another.
    EXPECT_TRUE(request.error().text().starts_with("The page asked for something it may not"))
        << message;
  }
}

TEST(BridgeMessagesTest, WebAddressesAreHttpAndHttpsOnly) {
  // The scheme matches in either letter case, but "//" and something after it are required, and a
  // space or line break anywhere refuses the address.
  struct {
    const char* url;
    bool web;
  } cases[] = {
      {"https://example.org/", true},
      {"HTTP://example.org", true},
      {"http://", false},
      {"https:example.org", false},
      {"ftp://example.org", false},
      {"file:///home/me/a.pdf", false},
      {"mailto:me@example.org", false},
      {"https://exa mple.org", false},
      {"https://example.org/\n", false},
      {"example.org", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_web_address(c.url), c.web) << c.url;
}

TEST(BridgeMessagesTest, AssetAddressesNameAbsoluteFiles) {
  // The results fit dropping one leading slash, percent-decoding the rest and asking for an
  // absolute path: "/%2Fhome%2Fme%2Fclip.mp4" names "/home/me/clip.mp4", while "/home%2Fme" leaves
  // the relative "home/me" and names nothing. Since `path` equality compares element by element,
  // the ".." case passes only if the result is normalised. An encoded zero byte and a cut or
  // non-hex escape give none.
  struct {
    const char* uri_path;
    std::optional<std::filesystem::path> file;
  } cases[] = {
      {"/%2Fhome%2Fme%2Fclip.mp4", "/home/me/clip.mp4"},
      {"/%2Fhome%2Fme%2Fa%20b%C3%A9.mp3", "/home/me/a b\xC3\xA9.mp3"},
      {"//home/me/clip.mp4", "/home/me/clip.mp4"},
      {"/%2Fhome%2Fme%2F..%2F..%2Fetc%2Fpasswd", "/etc/passwd"},
      {"/home%2Fme", std::nullopt},
      {"/", std::nullopt},
      {"/%2Fa%00b", std::nullopt},
      {"/%2Fa%2", std::nullopt},
      {"/%2Fa%zz", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(asset_file(c.uri_path), c.file) << c.uri_path;
}

// A local file's page address starts at the file server's base when it runs, else at the asset
// scheme's.
TEST(BridgeMessagesTest, LocalFileAddressesStartAtTheGivenBase) {
  struct {
    std::optional<std::string_view> base;
    const char* start;
  } cases[] = {
      {"http://127.0.0.1:5000/0123abcd/",
       "\"http://127.0.0.1:5000/0123abcd/\" + encodeURIComponent"},
      {std::nullopt, "\"asset://localhost/\" + encodeURIComponent"},
  };
  // Only the start of the address expression is looked for, so the rest of the script can change
  // freely.
  for (const auto& c : cases)
    EXPECT_NE(bridge_script(false, c.base).find(c.start), std::string::npos) << c.start;
}

TEST(BridgeMessagesTest, EventsTravelAsOneCallWithTheirPayloadAsText) {
  // The payload is JSON text quoted once more as a script string, so a quote already escaped as
  // `\"` arrives as `\\\"`.
  EXPECT_EQ(event_script("add-files", R"(["/a/\"b\".png"])"),
            R"(window.__tovikDeliver("add-files", "[\"/a/\\\"b\\\".png\"]");)");
  // Bytes that are not UTF-8 cannot break the script out of its string.
  std::string script = event_script("jobs", "\"\xff\"");
  EXPECT_EQ(script.find('\xff'), std::string::npos);
}

TEST(BridgeMessagesTest, DropsCarryTheirPathsAndPosition) {
  std::string script =
      drop_script(DropKind::Drop, {"/home/me/a \"b\".png", "/tmp/c.mp4"}, 12, 30.5);
  const std::string_view head = "window.__tovikDrop(";
  ASSERT_TRUE(script.starts_with(head)) << script;
  ASSERT_TRUE(script.ends_with(");")) << script;
  // The two assertions above make this cut valid: dropping the head and the two characters of ");"
  // leaves the call's single argument.
  auto event = nlohmann::json::parse(script.substr(head.size(), script.size() - head.size() - 2));
  // Comparing parsed values leaves key order and spacing open, and 12 equals 12.0 here.
  EXPECT_EQ(event, nlohmann::json({{"kind", "drop"},
                                   {"paths", {"/home/me/a \"b\".png", "/tmp/c.mp4"}},
                                   {"x", 12},
                                   {"y", 30.5}}));
  EXPECT_NE(drop_script(DropKind::Enter, {}, 0, 0).find(R"("kind":"enter")"), std::string::npos);
}

TEST(BridgeMessagesTest, PageAddresses) {
  // Without a base the file name stays in the address. With one, "index.html" drops out, the query
  // stays, and exactly one slash follows the host whether or not the base ended in one.
  EXPECT_EQ(page_address("index.html?view=wheel", std::nullopt),
            "tovik://localhost/index.html?view=wheel");
  EXPECT_EQ(page_address("index.html?view=island", "http://localhost:1420/"),
            "http://localhost:1420/?view=island");
  EXPECT_EQ(page_address("index.html", "http://localhost:1420"), "http://localhost:1420/");
}

}  // namespace
}  // namespace tovik
