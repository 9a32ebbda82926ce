/*
 * Feeds `config_folder` an environment made from a map, so the process's own variables play no
 * part, and compares the folder it gives, or its failure, with a table of cases.
 */
#include "app/settings/config_folder.hpp"

#include <map>

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(ConfigFolderTest, XdgFolderThenHome) {
  struct {
    std::map<std::string, std::string> env;
    const char* folder;  // nullptr: unknown
  } cases[] = {
      {{{"XDG_CONFIG_HOME", "/x/conf"}, {"HOME", "/home/a"}}, "/x/conf/app.tovik.desktop"},
      {{{"HOME", "/home/a"}}, "/home/a/.config/app.tovik.desktop"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/a"}}, "/home/a/.config/app.tovik.desktop"},
      {{{"XDG_CONFIG_HOME", "rel/conf"}, {"HOME", "/home/a"}}, "/home/a/.config/app.tovik.desktop"},
      {{}, nullptr},
      {{{"HOME", ""}}, nullptr},
  };
  for (const auto& c : cases) {
    // An absent name gives nullopt and a variable set to "" gives an empty string, so unset and
    // empty are tested apart.
    auto folder = config_folder([&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    if (c.folder == nullptr) {
      EXPECT_FALSE(folder);
    } else {
      ASSERT_TRUE(folder);
      EXPECT_EQ(*folder, std::filesystem::path(c.folder));
    }
  }
}

}  // namespace
}  // namespace tovik
