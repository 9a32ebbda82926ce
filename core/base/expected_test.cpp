// The fuzz build uses the project's own Expected; these tests hold it to the standard behaviour
// the rest of the code relies on by running the same cases on it and on std::expected.
#include "core/base/expected.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/base/internal/expected_standin.hpp"

namespace tovik {
namespace {

struct OwnExpected {
  template <class T, class E>
  using Expected = base_internal::Expected<T, E>;
  template <class E>
  using Unexpected = base_internal::Unexpected<E>;
  template <class E>
  using BadAccess = base_internal::BadExpectedAccess<E>;
};

// Whatever core/base/expected.hpp names: std::expected where the library has it.
struct ProjectExpected {
  template <class T, class E>
  using Expected = tovik::Expected<T, E>;
  template <class E>
  using Unexpected = tovik::Unexpected<E>;
  template <class E>
  using BadAccess = tovik::BadExpectedAccess<E>;
};

template <class Kind>
class ExpectedTest : public ::testing::Test {};
using Kinds = ::testing::Types<OwnExpected, ProjectExpected>;
TYPED_TEST_SUITE(ExpectedTest, Kinds);

TYPED_TEST(ExpectedTest, ValueAndError) {
  using E = typename TypeParam::template Expected<std::unique_ptr<int>, std::string>;
  using U = typename TypeParam::template Unexpected<std::string>;
  auto make = [](bool ok) -> E {
    if (ok) return std::make_unique<int>(7);
    return U(std::string("no"));
  };
  E good = make(true);
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(**good, 7);
  // A move-only value moves out of an rvalue.
  std::unique_ptr<int> taken = std::move(good).value();
  EXPECT_EQ(*taken, 7);
  E bad = make(false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "no");
  EXPECT_THROW((void)bad.value(), typename TypeParam::template BadAccess<std::string>);
}

TYPED_TEST(ExpectedTest, ValueOrEmplaceAndComparison) {
  using E = typename TypeParam::template Expected<int, std::string>;
  using U = typename TypeParam::template Unexpected<std::string>;
  E missing = U(std::string("gone"));
  EXPECT_EQ(missing.value_or(9), 9);
  EXPECT_TRUE(missing == U(std::string("gone")));
  EXPECT_FALSE(missing == U(std::string("other")));
  EXPECT_FALSE(missing == 9);
  missing.emplace(4);
  EXPECT_EQ(*missing, 4);
  EXPECT_TRUE(missing == 4);
  EXPECT_FALSE(missing == U(std::string("gone")));
  EXPECT_TRUE(missing == E(4));
  // The same int as a value and as an error are different results.
  using Same = typename TypeParam::template Expected<int, int>;
  using SameU = typename TypeParam::template Unexpected<int>;
  EXPECT_FALSE(Same(3) == Same(SameU(3)));
}

TYPED_TEST(ExpectedTest, VoidValue) {
  using E = typename TypeParam::template Expected<void, std::string>;
  using U = typename TypeParam::template Unexpected<std::string>;
  E ok;
  EXPECT_TRUE(ok);
  EXPECT_NO_THROW(ok.value());
  E failed = U(std::string("x"));
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error(), "x");
  EXPECT_TRUE(failed == U(std::string("x")));
  EXPECT_FALSE(failed == ok);
  EXPECT_THROW(failed.value(), typename TypeParam::template BadAccess<std::string>);
  failed.emplace();
  EXPECT_TRUE(failed == ok);
}

}  // namespace
}  // namespace tovik
