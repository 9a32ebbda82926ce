/*
 * Turns each script message from the page into a request and answers it. `on_script_message` takes
 * references to WebKit's reply and the JavaScript context, wraps them in a `BridgeAnswer`, parses
 * the text and branches on the request's type. Clipboard, address and window drag requests are
 * answered before it returns, while commands and the file dialog take the answer with them and may
 * call it later. An answer ends in `send_reply`, run through the default main context, which gives
 * the references back.
 */
#include "app/web/internal/page_bridge.hpp"

#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/clipboard/gtk_clipboard.hpp"
#include "app/pages/bridge_messages.hpp"
#include "app/web/internal/window_context.hpp"
#include "core/json/json_text.hpp"

namespace tovik {
namespace {

// A reply to the page's promise, held until the answer comes from whatever thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
};

// Sends the reply and releases everything `pending` holds, so the pointer is dead afterwards. A
// failure also goes back as a return value, not as a WebKit error, so `ok` has to travel inside
// the text.
void send_reply(PendingReply* pending, bool ok, const std::string& json) {
  std::string text = bridge_reply(ok, json);
  JSCValue* value = jsc_value_new_string(pending->js, text.c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->js);
  delete pending;
}

// Answers carry JSON, so a message is made a JSON string and not passed on as bare text.
std::string error_json(std::string_view message) {
  return json_text(nlohmann::json(std::string(message)));
}

// The answer, handed back to the main thread when it comes from another.
BridgeAnswer answer_for(PendingReply* pending) {
  // Copies of the returned answer share this one pointer. The first call swaps it for null, so a
  // later call through any copy returns without touching the freed reply.
  auto shared = std::make_shared<PendingReply*>(pending);
  return [shared](bool ok, std::string json) {
    PendingReply* reply = std::exchange(*shared, nullptr);
    if (reply == nullptr) return;
    struct Delivery {
      PendingReply* reply;
      bool ok;
      std::string json;
    };
    // A caller that owns the default context delivers at once; while the main loop holds it, a
    // call from another thread is queued there. The destroy callback frees only the `Delivery`, as
    // `send_reply` has already deleted the reply.
    g_main_context_invoke_full(
        g_main_context_default(), G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* d = static_cast<Delivery*>(data);
          send_reply(d->reply, d->ok, d->json);
          return G_SOURCE_REMOVE;
        },
        new Delivery{reply, ok, std::move(json)},
        [](gpointer data) { delete static_cast<Delivery*>(data); });
  };
}

// Shows the dialog and returns without waiting; the answer is kept in the data of the "response"
// handler, which calls it.
void open_dialog(WindowContext& context, const BridgeDialog& request, BridgeAnswer answer) {
  const GtkFileChooserAction action =
      request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = request.title.empty() ? std::string("Open") : request.title;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), context.window, action, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), request.multiple);
  for (const BridgeFileFilter& kind : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, kind.name.c_str());
    // GTK 3's patterns tell case apart: "*.[pP][dD][fF]" finds "a.pdf" and "B.PDF" alike. The
    // extensions are letters and digits alone, so nothing in them is read as a pattern.
    for (const std::string& extension : kind.extensions) {
      std::string pattern = "*.";
      // The bytes are read as unsigned because `std::isalpha` is undefined for negative values.
      // The extension "mp4" becomes "*.[mM][pP]4".
      for (unsigned char c : extension) {
        if (std::isalpha(c)) {
          pattern += fmt::format("[{}{}]", static_cast<char>(std::tolower(c)),
                                 static_cast<char>(std::toupper(c)));
        } else {
          pattern += static_cast<char>(c);
        }
      }
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
  }
  // GTK's own dialog opens on its recent files, where no folder can be chosen, not even a typed
  // one: a folder is looked for from the home folder.
  if (request.directory) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), g_get_home_dir());
  }
  struct Waiting {
    BridgeAnswer answer;
    bool multiple;
  };
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
        auto* waiting = static_cast<Waiting*>(data);
        // Null tells the page that nothing was chosen. An accepted dialog gives an array if
        // several files were allowed, even for one file, and otherwise a single string; with no
        // valid UTF-8 name these become an empty array and null.
        nlohmann::json chosen = nullptr;
        if (response == GTK_RESPONSE_ACCEPT) {
          nlohmann::json paths = nlohmann::json::array();
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
          // A name that is not UTF-8 cannot travel as text; it is left out, as from a drop.
          for (GSList* f = files; f != nullptr; f = f->next) {
            const char* name = static_cast<char*>(f->data);
            if (g_utf8_validate(name, -1, nullptr)) paths.push_back(name);
          }
          g_slist_free_full(files, g_free);
          if (waiting->multiple) {
            chosen = paths;
          } else if (!paths.empty()) {
            chosen = paths.front();
          }
        }
        waiting->answer(true, json_text(chosen));
        // Gives back the reference from `gtk_file_chooser_native_new`, which kept the dialog alive
        // after `open_dialog` returned. `Waiting` belongs to the signal's closure and is deleted
        // with it.
        g_object_unref(native);
      }),
      new Waiting{std::move(answer), request.multiple},
      +[](gpointer data, GClosure*) { delete static_cast<Waiting*>(data); }, G_CONNECT_DEFAULT);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// The caller has no button event to pass on, so the pointer's present position on the root window
// and button 1 stand in for it.
void start_move_drag(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
}

}  // namespace

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto& context = *static_cast<WindowContext*>(data);
  // The signal only lends its reply and value, so references are taken to let the answer come
  // after this handler has returned.
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  BridgeAnswer answer = answer_for(pending);
  if (!jsc_value_is_string(value)) {
    answer(false, error_json("The page asked for something it may not: not a message."));
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  auto request = read_bridge_request(text);
  g_free(text);
  if (!request) {
    answer(false, error_json(request.error().text()));
    return TRUE;
  }
  if (auto* invoke = std::get_if<BridgeInvoke>(&*request)) {
    // The answer moves to the handler with the command, and nothing below calls it for this
    // request.
    context.handler->on_command(context.label, std::move(invoke->command), std::move(invoke->args),
                                std::move(answer));
  } else if (auto* dialog = std::get_if<BridgeDialog>(&*request)) {
    open_dialog(context, *dialog, std::move(answer));
  } else if (auto* clip = std::get_if<BridgeClipboard>(&*request)) {
    auto written = set_clipboard_text(clip->text);
    answer(static_cast<bool>(written), written ? "null" : error_json(written.error().text()));
  } else if (auto* url = std::get_if<BridgeOpenUrl>(&*request)) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url->url.c_str(), nullptr, &error)) {
      answer(true, "null");
    } else {
      answer(false,
             error_json(error != nullptr ? error->message : "No browser opens this address."));
      if (error != nullptr) g_error_free(error);
    }
  } else {
    // Answered once the drag has been started, not when the user lets go of the window.
    start_move_drag(context.window);
    answer(true, "null");
  }
  // TRUE tells WebKit that the message is handled, even if its reply is still to come.
  return TRUE;
}

}  // namespace tovik
