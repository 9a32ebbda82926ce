#include "core/base/loaded_library.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(LoadedLibrariesTest, BindsFromAnyOfTheLibrariesAndNamesWhatIsMissing) {
  using Cos = double(double);
  struct Case {
    std::vector<const char*> sonames;
    const char* function;
    const char* failure;  // null: bound
  } cases[] = {
      {{"libm.so.6"}, "cos", nullptr},
      // Found in the second library of the set.
      {{"libc.so.6", "libm.so.6"}, "cos", nullptr},
      {{"libm.so.6"},
       "tovik_no_such_function",
       "The maths (libm) is too old: it lacks tovik_no_such_function."},
      // The set stops at the first library it can't open, whatever follows.
      {{"libtovik-missing.so.0", "libm.so.6"},
       "cos",
       "The maths (libm) isn't installed: libtovik-missing.so.0 wasn't found."},
      {{"libm.so.6", "libtovik-missing.so.0"},
       "cos",
       "The maths (libm) isn't installed: libtovik-missing.so.0 wasn't found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sonames.front());
    LoadedLibraries opened(c.sonames);
    Cos* f = nullptr;
    opened.bind(f, c.function);
    const std::optional<std::string> failure = opened.failure("The maths (libm)");
    if (!c.failure) {
      ASSERT_FALSE(failure) << *failure;
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f(0.0), 1.0);
    } else {
      EXPECT_EQ(failure, c.failure);
    }
  }
}

// A library that is there but cannot be loaded is told apart from one that is not there.
TEST(LoadedLibrariesTest, AFileThatIsNoLibraryIsNotCalledMissing) {
  const char* sonames[] = {"/proc/self/status"};
  LoadedLibraries opened(sonames);
  const std::optional<std::string> failure = opened.failure("The maths (libm)");
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->starts_with("The maths (libm) couldn't be loaded: /proc/self/status"))
      << *failure;
}

}  // namespace
}  // namespace tovik
