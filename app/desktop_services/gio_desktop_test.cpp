// GioOpener on a session bus of the test's own (CTest starts it under dbus-run-session), with a
// file manager played by the test, and a desktop whose only program for folders is a script
// that records what it was asked to open. Nothing of the machine's own desktop is touched.
#include "app/desktop_services/gio_desktop.hpp"

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/pages/file_lists.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

constexpr char kIntrospection[] =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startup_id' direction='in'/></method>"
    "</interface></node>";

// The file manager: owns org.freedesktop.FileManager1 on a connection of its own and records
// every ShowItems call, answered from a main loop on its own thread.
class FakeFileManager {
 public:
  FakeFileManager() {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::promise<bool> owned;
    auto ready = owned.get_future();
    thread_ = std::thread([this, &owned] { run(owned); });
    owned_ = ready.get();
  }
  ~FakeFileManager() {
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  bool owned() const { return owned_; }
  std::vector<std::vector<std::string>> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void run(std::promise<bool>& owned) {
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusConnection* bus =
        address == nullptr
            ? nullptr
            : g_dbus_connection_new_for_address_sync(
                  address,
                  static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                  nullptr, nullptr, &error);
    g_free(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable kVtable = {&FakeFileManager::on_call, nullptr, nullptr, {}};
    guint object = 0;
    bool named = false;
    if (bus != nullptr) {
      object =
          g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1",
                                            node->interfaces[0], &kVtable, this, nullptr, nullptr);
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, nullptr);
      if (reply != nullptr) {
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        named = answer == 1;  // the primary owner
        g_variant_unref(reply);
      }
    }
    if (error != nullptr) g_error_free(error);
    owned.set_value(named);
    g_main_loop_run(loop_);
    if (bus != nullptr) {
      g_dbus_connection_unregister_object(bus, object);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(context_);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self) {
    auto* manager = static_cast<FakeFileManager*>(self);
    if (std::string(method) == "ShowItems") {
      GVariantIter* uris = nullptr;
      const gchar* startup = nullptr;
      g_variant_get(parameters, "(as&s)", &uris, &startup);
      std::vector<std::string> call;
      const gchar* uri = nullptr;
      while (g_variant_iter_next(uris, "&s", &uri))
        call.emplace_back(uri);
      g_variant_iter_free(uris);
      std::lock_guard lock(manager->mutex_);
      manager->calls_.push_back(std::move(call));
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  bool owned_ = false;
  std::mutex mutex_;
  std::vector<std::vector<std::string>> calls_;
};

class GioOpenerTest : public ::testing::Test {
 protected:
  // Before GIO reads the desktop's folders for the first time: a data folder whose only program
  // opens folders by recording their URI in `opened`.
  static void SetUpTestSuite() {
    desktop_ = new testing::ScratchFolder();
    const fs::path script = desktop_->write(
        "record.sh", "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" " +
                         (desktop_->path() / "opened").native() + "\n");
    fs::permissions(script, fs::perms::owner_all);
    desktop_->make_folder("data/applications");
    desktop_->write("data/applications/tovik-test-folders.desktop",
                    "[Desktop Entry]\nType=Application\nName=Folders\nExec=" + script.native() +
                        " %u\nMimeType=inode/directory;\nNoDisplay=true\n");
    desktop_->make_folder("config");
    desktop_->write("config/mimeapps.list",
                    "[Default Applications]\ninode/directory=tovik-test-folders.desktop\n");
    ::setenv("XDG_DATA_HOME", (desktop_->path() / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (desktop_->path() / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (desktop_->path() / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (desktop_->path() / "config").c_str(), 1);
    ::setenv("GIO_USE_VFS", "local", 1);
  }
  static void TearDownTestSuite() {
    delete desktop_;
    desktop_ = nullptr;
  }

  // The URI the folder program recorded, waiting for it to run (it is started, not awaited).
  static std::string opened_uri() {
    // Waits for the program by polling its output: it is another process, with nothing to wait on.
    // The ceiling, under the test's own time limit, is for a program that was never started.
    const fs::path opened = desktop_->path() / "opened";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!fs::exists(opened) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(opened);
    std::string uri((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(opened);
    return uri;
  }

  static testing::ScratchFolder* desktop_;
};
testing::ScratchFolder* GioOpenerTest::desktop_ = nullptr;

TEST_F(GioOpenerTest, RevealAsksTheFileManagerToShowTheItem) {
  testing::ScratchFolder dir;
  const fs::path file = dir.write("a b é#.txt", "x");
  FakeFileManager manager;
  ASSERT_TRUE(manager.owned());
  GioOpener opener;
  ASSERT_TRUE(opener.reveal(file));
  const auto calls = manager.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::vector<std::string>{file_uri(file)});
  EXPECT_EQ(calls[0][0].substr(calls[0][0].rfind('/')), "/a%20b%20%C3%A9%23.txt");
}

TEST_F(GioOpenerTest, WithoutAFileManagerRevealOpensTheFolder) {
  testing::ScratchFolder dir;
  const fs::path folder = dir.make_folder("photos");
  const fs::path file = dir.write("photos/a.png", "x");
  GioOpener opener;
  ASSERT_TRUE(opener.reveal(file));
  const std::string opened = opened_uri();
  // GIO hands a program a local folder as its path (or as its URI, when the program takes URIs).
  if (opened.starts_with("file:")) {
    EXPECT_TRUE(opened == file_uri(folder) || opened == file_uri(folder) + "/") << opened;
  } else {
    EXPECT_EQ(fs::path(opened).lexically_normal(), folder.lexically_normal()) << opened;
  }
}

TEST_F(GioOpenerTest, OpeningWithNoProgramForTheTypeAnswersGiosText) {
  testing::ScratchFolder dir;
  const fs::path file = dir.write("notes.tovik-unknown", "x");
  GioOpener opener;
  auto opened = opener.open_path(file);
  ASSERT_FALSE(opened);
  EXPECT_FALSE(opened.error().text().empty());
}

}  // namespace
}  // namespace tovik
