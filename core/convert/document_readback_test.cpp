// Word and RTF files written here, read back by programs of others: pandoc, and LibreOffice as
// Word-like programs open them. Both outputs are converted by one LibreOffice start (it is slow
// to start), with a profile of its own in the test's folder.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/convert/document_conversion.hpp"
#include "core/document/text_writers.hpp"
#include "core/external/program_finder.hpp"
#include "core/external/program_runner.hpp"
#include "core/testing/scratch_folder.hpp"
#include "core/text/text_file.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSource =
    "# A heading\n\n"
    "Plain words, **bold words**, *italic words* and `inline code`; a [link](http://x.org).\n\n"
    "## Second level\n\n"
    "- bullet one\n- bullet two\n\n"
    "3. numbered three\n4. numbered four\n\n"
    "> quoted words\n\n"
    "| cell one | cell two |\n|---|---|\n| cell three | cell four |\n\n"
    "```\ncode line one\ncode line two\n```\n\n"
    "---\n\n"
    "Braces {like these} and a backslash \\\\ stay.\n\n"
    "<div style=\"page-break-after: always\"></div>\n\n"
    "After the break: caf\u00E9, 5 \u20AC, \U0001F600.\n";

// The ASCII words of a text, in order: what every reader must give back.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text) {
    bool part = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (part) {
      word += c;
    } else if (!word.empty()) {
      out.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

class DocumentReadbackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::ScratchFolder();
    auto source = dir_->write("source.md", kSource);
    auto blocks = read_document(source, Format::md);
    ASSERT_TRUE(blocks);
    expected_ = new std::vector<std::string>(words(write_plain_text(*blocks)));
    TaskContext context = standalone_context({});
    ASSERT_TRUE(
        convert_document(source, Format::md, Format::docx, dir_->path() / "word.docx", context));
    ASSERT_TRUE(
        convert_document(source, Format::md, Format::rtf, dir_->path() / "rich.rtf", context));
  }

  static void TearDownTestSuite() {
    delete dir_;
    delete expected_;
  }

  static std::string pandoc_text(const fs::path& file) {
    auto pandoc = find_program("pandoc", std::nullopt);
    EXPECT_TRUE(pandoc) << "pandoc is not installed";
    if (!pandoc) return {};
    std::vector<std::string> args = {"--wrap=none", "-t", "plain", file.native()};
    auto ran = capture_program(*pandoc, args, {});
    EXPECT_TRUE(ran);
    return ran ? ran->stdout_bytes : std::string();
  }

  static std::string office_text(std::string_view name) {
    auto text = read_text_file(dir_->path() / "office" / name);
    EXPECT_TRUE(text) << name << " was not converted by LibreOffice";
    return text ? *text : std::string();
  }

  static testing::ScratchFolder* dir_;
  static std::vector<std::string>* expected_;
};

testing::ScratchFolder* DocumentReadbackTest::dir_ = nullptr;
std::vector<std::string>* DocumentReadbackTest::expected_ = nullptr;

// One test, so that LibreOffice starts once for both files.
TEST_F(DocumentReadbackTest, LibreOfficeReadsBothFiles) {
  auto soffice = find_program("soffice", std::nullopt);
  ASSERT_TRUE(soffice) << "LibreOffice (soffice) is not installed";
  std::vector<std::string> args = {
      "-env:UserInstallation=file://" + (dir_->path() / "profile").native(),
      "--headless",
      "--convert-to",
      "txt:Text (encoded):UTF8",
      "--outdir",
      (dir_->path() / "office").native(),
      (dir_->path() / "word.docx").native(),
      (dir_->path() / "rich.rtf").native()};
  auto ran = capture_program(*soffice, args, {});
  ASSERT_TRUE(ran);
  for (std::string_view name : {"word.txt", "rich.txt"}) {
    std::string text = office_text(name);
    EXPECT_EQ(words(text), *expected_) << name;
    EXPECT_NE(text.find("caf\u00E9, 5 \u20AC, \U0001F600."), std::string::npos) << text;
  }
}

TEST_F(DocumentReadbackTest, PandocReadsTheWordFile) {
  std::string text = pandoc_text(dir_->path() / "word.docx");
  EXPECT_EQ(words(text), *expected_);
  EXPECT_NE(text.find("caf\u00E9, 5 \u20AC, \U0001F600."), std::string::npos) << text;
}

// Debian's pandoc drops the character after each "\u" fallback (its bug, mended in later
// versions), so only the words before the last paragraph are compared exactly.
TEST_F(DocumentReadbackTest, PandocReadsTheRtfFile) {
  std::string text = pandoc_text(dir_->path() / "rich.rtf");
  std::vector<std::string> got = words(text);
  std::vector<std::string> want = *expected_;
  auto after = std::find(want.begin(), want.end(), "After");
  ASSERT_NE(after, want.end());
  size_t kept = static_cast<size_t>(after - want.begin()) + 3;  // "After the break"
  ASSERT_GE(got.size(), kept);
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + static_cast<long>(kept)),
            std::vector<std::string>(want.begin(), want.begin() + static_cast<long>(kept)));
}

}  // namespace
}  // namespace tovik
