// The MIME types the menu entry and the file managers' actions are offered for, held to
// shared-mime-info and to the format table: a type it does not know, or knows only as an alias,
// matches no file, and a format whose files match none of them never offers the program.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "core/formats/format_table.hpp"

namespace tovik {
namespace {

std::vector<std::string> listed_types() {
  std::vector<std::string> types;
  std::ifstream in(TOVIK_MIME_TYPES_FILE);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') types.push_back(line);
  return types;
}

bool shared_mime_info_has(const std::string& type) {
  for (const gchar* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) {
    if (std::filesystem::exists(std::filesystem::path(*dir) / "mime" / (type + ".xml")))
      return true;
  }
  return false;
}

TEST(DesktopFilesTest, EveryListedTypeIsOneSharedMimeInfoNames) {
  auto types = listed_types();
  ASSERT_FALSE(types.empty());
  for (const std::string& type : types) {
    EXPECT_TRUE(shared_mime_info_has(type)) << type;
    gchar* own = g_content_type_from_mime_type(type.c_str());
    EXPECT_STREQ(own, type.c_str()) << "an alias";
    g_free(own);
  }
}

TEST(DesktopFilesTest, EveryExtensionOfTheFormatTableIsCovered) {
  auto types = listed_types();
  for (Format format : all_formats()) {
    for (std::string_view extension : format_info(format).extensions) {
      std::string name = "file." + std::string(extension);
      gchar* guessed = g_content_type_guess(name.c_str(), nullptr, 0, nullptr);
      // An extension shared-mime-info has no glob for (.text, .jfif) has no type to offer.
      if (g_content_type_is_unknown(guessed)) {
        g_free(guessed);
        continue;
      }
      bool covered = false;
      for (const std::string& type : types)
        covered = covered || g_content_type_is_a(guessed, type.c_str());
      EXPECT_TRUE(covered) << name << " is " << guessed;
      g_free(guessed);
    }
  }
}

}  // namespace
}  // namespace tovik
