/*
 * Checks that arguments shaped like options survive marking and unmarking, first on the lists
 * alone and then through a real GApplication. Both round trips start from the same typed list and
 * expect the program's path followed by that list unchanged. Another test hands over lists that
 * the splitting would not produce: one with an unmarked entry, and an empty one.
 */
#include "app/desktop/program_arguments.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace tovik {
namespace {

// Names that option parsers on the way take, drop or stop at, beside plain ones.
const std::vector<std::string> kTypedArguments = {"--select",
                                                  "--display=:89",
                                                  "--display=127.0.0.1:90",
                                                  "--g-fatal-warnings",
                                                  "--gapplication-service",
                                                  "--",
                                                  "-",
                                                  "--help",
                                                  "-h",
                                                  "--gtk-module=x",
                                                  "photo.png",
                                                  "",
                                                  "@marked",
                                                  "two words",
                                                  "--name",
                                                  "--class=x"};

// The pointers borrow the constant list's strings, so they stay valid after this returns. There is
// no null at the end; callers pass the size as argc.
std::vector<const char*> typed_argv() {
  std::vector<const char*> argv = {"/usr/bin/tovik"};
  for (const std::string& argument : kTypedArguments)
    argv.push_back(argument.c_str());
  return argv;
}

TEST(ProgramArgumentsTest, TheToolkitGetsThePathAloneAndTheRestComesBackAsTyped) {
  auto argv = typed_argv();
  ProgramArguments split = split_arguments(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(split.toolkit, std::vector<std::string>{"/usr/bin/tovik"});
  // One entry for each argument: 16 typed ones and the path make 17. A wrong count stops the test
  // before the loop skips the first entry.
  ASSERT_EQ(split.carried.size(), argv.size());
  // Starts after the path, which is carried without a mark.
  for (const std::string& argument : std::span(split.carried).subspan(1))
    EXPECT_FALSE(argument.starts_with('-')) << argument;

  std::vector<std::string> expected = {"/usr/bin/tovik"};
  expected.insert(expected.end(), kTypedArguments.begin(), kTypedArguments.end());
  EXPECT_EQ(received_arguments(split.carried), expected);
}

TEST(ProgramArgumentsTest, AnUnmarkedArgumentIsDropped) {
  const std::vector<std::string> carried = {"tovik", "@a.png", "--display=:1", "@--b"};
  // The first entry is kept as the path although it has no mark. `--display=:1` has none either
  // and goes, while `@--b` loses its mark and stays.
  EXPECT_EQ(received_arguments(carried), (std::vector<std::string>{"tovik", "a.png", "--b"}));
  // An empty list has no first entry to read, so it has to give an empty result.
  EXPECT_TRUE(received_arguments({}).empty());
}

// What the handler of a GApplication that handles its command line, as the program's does,
// receives for the carried list, unmarked.
std::vector<std::string> through_application(std::vector<std::string> carried) {
  // G_APPLICATION_NON_UNIQUE keeps the application from handing its command line to a running
  // copy, so the handler runs in this process and can fill `seen`.
  GApplication* app =
      g_application_new("app.tovik.arguments-test",
                        static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                       G_APPLICATION_NON_UNIQUE));
  std::vector<std::string> seen;
  g_signal_connect(app, "command-line",
                   G_CALLBACK(+[](GApplication*, GApplicationCommandLine* line, gpointer out) {
                     int argc = 0;
                     gchar** argv = g_application_command_line_get_arguments(line, &argc);
                     // Copies the strings into the vector before the next call frees the list they
                     // came from.
                     static_cast<std::vector<std::string>*>(out)->assign(argv, argv + argc);
                     g_strfreev(argv);
                     return 0;
                   }),
                   &seen);
  // `carried` is this function's own copy, so the pointers refer to strings that last through the
  // run. The list has one pointer more than the count passed as argc: the null at its end.
  std::vector<char*> argv = argv_of(carried);
  const int status = g_application_run(app, static_cast<int>(carried.size()), argv.data());
  g_object_unref(app);
  // The handler's 0 becomes the run's status; another value would mean the application stopped on
  // an argument or never reached the handler.
  EXPECT_EQ(status, 0);
  return received_arguments(seen);
}

// Sends the typed list through GLib's own parsing, which would act on `--help` or
// `--gapplication-service` if they arrived unmarked.
TEST(ProgramArgumentsTest, TheApplicationsParserHandsEveryArgumentOn) {
  auto argv = typed_argv();
  ProgramArguments split = split_arguments(static_cast<int>(argv.size()), argv.data());
  std::vector<std::string> expected = {"/usr/bin/tovik"};
  expected.insert(expected.end(), kTypedArguments.begin(), kTypedArguments.end());
  EXPECT_EQ(through_application(split.carried), expected);
}

}  // namespace
}  // namespace tovik
