// The fuzz build uses the project's own std::expected; these tests hold it to the standard
// behaviour the rest of the code relies on, so they run against whichever one the compiler has.
#include "core/base/expected.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

using E = std::expected<std::unique_ptr<int>, std::string>;

E make(bool ok) {
  if (ok) return std::make_unique<int>(7);
  return std::unexpected(std::string("no"));
}

TEST(ExpectedTest, ValueAndError) {
  E good = make(true);
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(**good, 7);
  E bad = make(false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "no");
  EXPECT_THROW((void)bad.value(), std::bad_expected_access<std::string>);
}

TEST(ExpectedTest, ValueOrAndEmplace) {
  std::expected<int, std::string> missing = std::unexpected(std::string("gone"));
  EXPECT_EQ(missing.value_or(9), 9);
  missing.emplace(4);
  EXPECT_EQ(*missing, 4);
  EXPECT_TRUE(missing == 4);
}

TEST(ExpectedTest, VoidValue) {
  std::expected<void, std::string> ok;
  EXPECT_TRUE(ok);
  std::expected<void, std::string> failed = std::unexpected(std::string("x"));
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error(), "x");
  EXPECT_TRUE(failed == std::unexpected(std::string("x")));
}

}  // namespace
