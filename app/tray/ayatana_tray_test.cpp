/*
 * Runs the tray against a fake StatusNotifier watcher and reads it back over D-Bus, as a desktop
 * panel would. The first test goes the whole way: the item's registration gives the sender and
 * path, its properties give the menu's path, and the menu's layout gives the ids that clicks are
 * sent with. The other tests vary when the watcher appears and whether it says that a host is
 * registered. The waits run the main loop through spin_until, because the tray needs that loop to
 * make progress.
 */
#include "app/tray/ayatana_tray.hpp"

#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "app/tray/testing/fake_watcher.hpp"
#include "app/tray/testing/main_loop.hpp"

namespace tovik {
namespace {

using testing::FakeWatcher;
using testing::spin_until;

// The item answers on this thread, so the call is made without blocking the main loop.
GVariant* call(GDBusConnection* connection, const std::string& name, const std::string& path,
               const char* interface, const char* method, GVariant* parameters) {
  struct Answer {
    bool done = false;
    GVariant* reply = nullptr;
    std::string error;
  } answer;
  g_dbus_connection_call(
      connection, name.c_str(), path.c_str(), interface, method, parameters, nullptr,
      G_DBUS_CALL_FLAGS_NONE, 60000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* a = static_cast<Answer*>(data);
        GError* error = nullptr;
        a->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!a->reply) {
          a->error = error->message;
          g_error_free(error);
        }
        a->done = true;
      },
      &answer);
  spin_until([&] { return answer.done; });
  // A failure is recorded but does not stop the test here, so callers must check for null; a reply
  // that is not null is theirs to unref.
  if (!answer.reply) ADD_FAILURE() << method << ": " << answer.error;
  return answer.reply;
}

// Tries a string first and an object path second, because g_variant_lookup refuses a value of
// another type. The & formats borrow from the variant, so the text is copied out and outlives the
// unref of `properties`.
std::string string_property(GVariant* properties, const char* key) {
  const gchar* value = nullptr;
  if (!g_variant_lookup(properties, key, "&s", &value) &&
      !g_variant_lookup(properties, key, "&o", &value)) {
    return "(missing)";
  }
  return value;
}

struct MenuRow {
  int32_t id = 0;
  std::string label, type, toggle_type, shortcut;
  // Stays -1 when the item sends no toggle-state, which keeps a missing state apart from an
  // unchecked one, 0.
  int32_t toggle_state = -1;
};

// The top level of the menu as the StatusNotifier host reads it.
std::vector<MenuRow> menu_rows(GVariant* layout_reply) {
  std::vector<MenuRow> rows;
  guint revision = 0;
  GVariant* root = nullptr;
  // A layout node is its id, its properties and its children; the @ takes the whole node as one
  // variant, so child 2 of `root` is the array of children, each boxed in a variant of its own.
  g_variant_get(layout_reply, "(u@(ia{sv}av))", &revision, &root);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    MenuRow row;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &row.id);
    props = g_variant_get_child_value(child, 1);
    const gchar* text = nullptr;
    // `text` points into `props`, so it is copied into the row before `props` is released below.
    // An absent property leaves the row's default.
    if (g_variant_lookup(props, "label", "&s", &text)) row.label = text;
    if (g_variant_lookup(props, "type", "&s", &text)) row.type = text;
    if (g_variant_lookup(props, "toggle-type", "&s", &text)) row.toggle_type = text;
    g_variant_lookup(props, "toggle-state", "i", &row.toggle_state);
    GVariant* shortcut = g_variant_lookup_value(props, "shortcut", G_VARIANT_TYPE("aas"));
    if (shortcut) {
      // Printing without type annotations turns the nested string arrays into text a test can
      // compare whole, such as [['Control', 'q']].
      gchar* printed = g_variant_print(shortcut, FALSE);
      row.shortcut = printed;
      g_free(printed);
      g_variant_unref(shortcut);
    }
    rows.push_back(row);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  return rows;
}

class AyatanaTrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X display";
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
  }
  // The trays' handlers append here through `this`, which holds because a test's tray is a local
  // and is destroyed before the fixture.
  std::vector<std::string> choices_;
  std::vector<std::string> log_;
};

TEST_F(AyatanaTrayTest, RegistersWithTheHostAndServesItsMenu) {
  FakeWatcher watcher;
  ASSERT_NE(watcher.connection(), nullptr);
  // The watcher must own its name before the tray is built; otherwise the tray could log that no
  // host runs, and the log is expected to stay empty.
  ASSERT_TRUE(spin_until([&] { return watcher.owned(); }));

  auto tray = AyatanaTray::create(
      "", false, [this](std::string_view id) { choices_.emplace_back(id); },
      [this](std::string_view line) { log_.emplace_back(line); });
  ASSERT_TRUE(tray) << tray.error().text();
  ASSERT_TRUE(spin_until([&] { return !watcher.items.empty(); }));
  auto [sender, item] = watcher.items.front();
  // An item can register with an object path or with a bus name; for the latter the customary path
  // is used.
  std::string path = item.starts_with("/") ? item : "/StatusNotifierItem";

  GVariant* reply = call(watcher.connection(), sender, path, "org.freedesktop.DBus.Properties",
                         "GetAll", g_variant_new("(s)", "org.kde.StatusNotifierItem"));
  ASSERT_NE(reply, nullptr);
  GVariant* properties = g_variant_get_child_value(reply, 0);
  EXPECT_EQ(string_property(properties, "Id"), "tovik");
  EXPECT_EQ(string_property(properties, "Title"), "Tovik");
  EXPECT_EQ(string_property(properties, "Status"), "Active");
  std::string menu_path = string_property(properties, "Menu");
  g_variant_unref(properties);
  g_variant_unref(reply);

  // Asks for the root, id 0, and one level below it; the null stands for an empty list of property
  // names, which asks for all of them.
  reply = call(watcher.connection(), sender, menu_path, "com.canonical.dbusmenu", "GetLayout",
               g_variant_new("(iias)", 0, 1, nullptr));
  ASSERT_NE(reply, nullptr);
  auto rows = menu_rows(reply);
  g_variant_unref(reply);
  ASSERT_EQ(rows.size(), 8u);
  const char* labels[] = {"Open Tovik",
                          "Convert Explorer Selection\xE2\x80\xA6",
                          "Show Activity",
                          "",
                          "Drag Gestures",
                          "Settings\xE2\x80\xA6",
                          "",
                          "Quit Tovik"};
  for (size_t i = 0; i < rows.size(); ++i) {
    if (labels[i][0] == '\0') {
      EXPECT_EQ(rows[i].type, "separator") << i;
    } else {
      EXPECT_EQ(rows[i].label, labels[i]) << i;
    }
  }
  EXPECT_EQ(rows[4].toggle_type, "checkmark");
  EXPECT_EQ(rows[4].toggle_state, 0);
  EXPECT_EQ(rows[5].shortcut, "[['Control', 'comma']]");
  EXPECT_EQ(rows[7].shortcut, "[['Control', 'q']]");

  // A click in the host's menu is a choice, by id; the mark set afterwards is not.
  for (size_t row : {size_t{4}, size_t{7}}) {
    GVariant* done =
        call(watcher.connection(), sender, menu_path, "com.canonical.dbusmenu", "Event",
             g_variant_new("(isvu)", rows[row].id, "clicked", g_variant_new_int32(0), 0u));
    if (done) g_variant_unref(done);
  }
  ASSERT_TRUE(spin_until([&] { return choices_.size() >= 2; }));
  (*tray)->set_checked(false);
  (*tray)->set_checked(true);
  // Handles what is already pending, so that a choice raised by set_checked would be in `choices_`
  // before the comparison. Setting false and then true makes at least the second call a real
  // change.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(choices_, (std::vector<std::string>{"gestures", "quit"}));
  EXPECT_TRUE((*tray)->checked());
  EXPECT_TRUE((*tray)->icon_shown());
  EXPECT_TRUE(log_.empty());
}

TEST_F(AyatanaTrayTest, WithoutAHostTheTrayIsBuiltAndTheLogHearsOfItOnce) {
  auto tray = AyatanaTray::create(
      "", true, [this](std::string_view id) { choices_.emplace_back(id); },
      [this](std::string_view line) { log_.emplace_back(line); });
  ASSERT_TRUE(tray) << tray.error().text();
  // The line has to be logged before the watcher below appears, or the tray could find a host
  // first.
  ASSERT_TRUE(spin_until([&] { return !log_.empty(); }));
  // A host that comes and goes again is not news.
  {
    FakeWatcher watcher;
    spin_until([&] { return watcher.owned(); });
  }
  // Gives the loss of the watcher's name time to reach the tray, so that a second line would show
  // up in the log.
  for (int i = 0; i < 20; ++i)
    g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(log_, std::vector<std::string>{std::string(AyatanaTray::kNoHostLine)});
  EXPECT_TRUE((*tray)->checked());
  EXPECT_FALSE((*tray)->icon_shown());
}

TEST_F(AyatanaTrayTest, AHostThatComesLaterGetsTheIcon) {
  auto tray = AyatanaTray::create(
      "", false, [](std::string_view) {},
      [this](std::string_view line) { log_.emplace_back(line); });
  ASSERT_TRUE(tray) << tray.error().text();
  ASSERT_TRUE(spin_until([&] { return !log_.empty(); }));
  EXPECT_FALSE((*tray)->icon_shown());

  FakeWatcher watcher;
  ASSERT_NE(watcher.connection(), nullptr);
  ASSERT_TRUE(spin_until([&] { return !watcher.items.empty(); }));
  // The item's registration does not prove that the tray has learned of the host yet, so that is
  // waited for as well.
  EXPECT_TRUE(spin_until([&] { return (*tray)->icon_shown(); }));
}

TEST_F(AyatanaTrayTest, AWatcherWithoutAHostShowsNoIconUntilAHostRegisters) {
  FakeWatcher watcher(false);
  ASSERT_NE(watcher.connection(), nullptr);
  ASSERT_TRUE(spin_until([&] { return watcher.owned(); }));
  auto tray = AyatanaTray::create(
      "", false, [](std::string_view) {},
      [this](std::string_view line) { log_.emplace_back(line); });
  ASSERT_TRUE(tray) << tray.error().text();
  // The tray asks once the watcher has appeared to it; the answer is all that is left to come.
  ASSERT_TRUE(spin_until([&] { return watcher.host_reads > 0; }));
  // icon_shown is also false before the bus has answered, so the wait for a read comes first; a
  // check made earlier could pass on that initial state.
  EXPECT_TRUE(spin_until([&] { return !(*tray)->icon_shown(); }));

  watcher.set_host_registered(true);
  EXPECT_TRUE(spin_until([&] { return (*tray)->icon_shown(); }));
  EXPECT_TRUE(log_.empty());
}

}  // namespace
}  // namespace tovik
