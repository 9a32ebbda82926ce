#include "app/desktop/internal/control_socket.hpp"

#include <cerrno>
#include <cstring>
#include <future>
#include <string>

#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/desktop/internal/desktop_program.hpp"
#include "app/desktop/internal/wheel_parts.hpp"
#include "app/wheel/wheel_session.hpp"
#include "app/windows/placement.hpp"
#include "core/json/json_text.hpp"

namespace tovik {

#ifdef TOVIK_CONTROL_SOCKET

namespace {

using Json = nlohmann::json;
using Reply = std::function<void(Json)>;

// Hands what a page function returned on as the answer, or the page's error.
std::function<void(Result<std::string>)> page_answer(Reply reply) {
  return [reply = std::move(reply)](Result<std::string> result) {
    if (!result) {
      reply({{"error", result.error().text()}});
    } else {
      reply(Json::parse(*result, nullptr, false));
    }
  };
}

void handle(DesktopProgram& program, const Json& request, Reply reply) {
  const std::string control = request.value("ctl", "");
  const std::string label = request.value("window", "main");
  GtkWebWindow* window = program.windows().find(label);
  if (control == "ready") {
    Readiness ready = program.readiness();
    reply({{"ready", ready.page_loaded && ready.command_answered},
           {"loaded_ms", ready.loaded_ms},
           {"answered_ms", ready.answered_ms}});
  } else if (control == "quit") {
    reply({{"quit", program.request_exit(std::nullopt)}});
  } else if (control == "wheel") {
    // Opens the wheel at the cursor for "files" in "mode", as a selection or a gesture would.
    auto services = wheel_services(program);
    if (!services) {
      reply({{"error", "the program is still starting"}});
      return;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& file : request.value("files", Json::array()))
      if (file.is_string()) files.emplace_back(file.get<std::string>());
    show_wheel(*services, std::move(files), request.value("mode", "convert"),
               cursor_point(program.desktop()), request.value("clickable", true));
    reply({{"opened", true}});
  } else if (window == nullptr) {
    reply({{"error", "no such window"}});
  } else if (control == "geometry") {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    gtk_window_get_position(window->gtk_window(), &x, &y);
    gtk_window_get_size(window->gtk_window(), &width, &height);
    reply({{"mapped", window->is_mapped()},
           {"visible", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window->gtk_window())))},
           {"blends", window->blends()},
           {"x", x},
           {"y", y},
           {"width", width},
           {"height", height}});
  } else if (control == "show") {
    show_main_window(program.windows());
    reply({{"shown", true}});
  } else if (control == "invoke") {
    // Through the page's own bridge, as the interface would call it.
    Json call = {request.value("command", ""), request.value("args", Json::object())};
    std::string body = "const [c, a] = " + json_text(call) +
                       ";\ntry { return { ok: true, value: await window.tovikHost.invoke(c, a) }; }"
                       " catch (e) { return { ok: false, value: String(e) }; }";
    window->call_async(body, page_answer(reply));
  } else if (control == "rect") {
    // Where the first element matching "selector" lies in the page, for a click on it.
    Json selector = request.value("selector", "");
    std::string body = "const e = document.querySelector(" + json_text(selector) +
                       ");\nif (!e) return null;\nconst r = e.getBoundingClientRect();\n"
                       "return { x: r.x, y: r.y, width: r.width, height: r.height };";
    window->call_async(body, page_answer(reply));
  } else if (control == "fetch") {
    // A load from the page itself, to see what the pages' scheme answers.
    Json path = request.value("path", "/");
    std::string body = "const r = await fetch(" + json_text(path) +
                       ");\nreturn { status: r.status, type: r.headers.get('content-type'),"
                       " policy: r.headers.get('content-security-policy') };";
    window->call_async(body, page_answer(reply));
  } else if (control == "asset") {
    // A local file through the asset scheme, at the address the page's host would give for it
    // without the file server, with the "range" header when given. The page's own policy lets it
    // read assets only as pictures and media, so the page is asked to fetch it first (it must be
    // refused); the load itself runs in a script world of its own, which WebKit does not hold to
    // the page's policy.
    Json load = {request.value("path", ""), request.value("range", Json())};
    std::string page = "const [path] = " + json_text(load) +
                       ";\nconst url = 'asset://localhost/' + encodeURIComponent(path);\n"
                       "try { await fetch(url); return { url, refused: false }; }"
                       " catch (e) { return { url, refused: true }; }";
    window->call_async(page, [window, load, reply](Result<std::string> result) {
      Json seen = result ? Json::parse(*result, nullptr, false) : Json();
      if (!seen.is_object()) {
        reply({{"error", result ? "the page gave no address" : result.error().text()}});
        return;
      }
      std::string probe =
          "const [url, range, refused] = " +
          json_text(Json::array({seen["url"], load[1], seen["refused"]})) +
          ";\nconst r = await fetch(url, { headers: range === null ? {} : { Range: range } });\n"
          "const bytes = new Uint8Array(await r.arrayBuffer());\n"
          "return { refused_to_page: refused, status: r.status,"
          " type: r.headers.get('content-type'), range: r.headers.get('content-range'),"
          " length: bytes.length, body: new TextDecoder().decode(bytes) };";
      window->call_async(probe, page_answer(reply), "tovik-probe");
    });
  } else if (control == "dialog") {
    // The file dialog as the page opens it; answered once the user chooses or cancels.
    Json options = request.value("options", Json::object());
    std::string body = "const options = " + json_text(options) +
                       ";\ntry { return { ok: true, value: await"
                       " window.tovikHost.openDialog(options) }; }"
                       " catch (e) { return { ok: false, value: String(e) }; }";
    window->call_async(body, page_answer(reply));
  } else if (control == "image") {
    // A local picture at the address the page's host gives for it, or with "via": "asset" at
    // its asset scheme address.
    Json load = {request.value("path", ""), request.value("via", "")};
    std::string body = "const [path, via] = " + json_text(load) +
                       ";\nconst i = new Image();\ni.src = via === 'asset' ?"
                       " 'asset://localhost/' + encodeURIComponent(path) :"
                       " window.tovikHost.assetUrl(path);\n"
                       "try { await i.decode(); } catch (e) { return { loaded: false }; }\n"
                       "return { loaded: true, width: i.naturalWidth, height: i.naturalHeight };";
    window->call_async(body, page_answer(reply));
  } else if (control == "media") {
    // A local sound ("audio") or movie ("video") in the page's own player element, at the
    // address the page's host gives for it: its metadata, or the player's error, or "timeout"
    // after "patience" seconds. The first player of a fresh home has the media framework look at
    // all its plugins first, which on a busy machine takes many seconds.
    Json load = {request.value("path", ""), request.value("element", "audio"),
                 request.value("patience", 120) * 1000};
    std::string body =
        "const [path, kind, patience] = " + json_text(load) +
        ";\nconst url = window.tovikHost.assetUrl(path);\n"
        "const player = document.createElement(kind);\n"
        "player.preload = 'metadata';\nplayer.muted = true;\n"
        "const seen = await new Promise((resolve) => {\n"
        "  const late = setTimeout(() => resolve({ loaded: false, error: 'timeout' }), patience);\n"
        "  player.addEventListener('loadedmetadata', () => { clearTimeout(late); resolve({"
        " loaded: true, duration: player.duration, width: player.videoWidth ?? 0,"
        " height: player.videoHeight ?? 0 }); });\n"
        "  player.addEventListener('error', () => { clearTimeout(late); resolve({ loaded: false,"
        " error: player.error ? player.error.code : 0,"
        " message: player.error ? player.error.message : '' }); });\n"
        "  player.src = url;\n  document.body.appendChild(player);\n});\n"
        "player.remove();\nplayer.removeAttribute('src');\nplayer.load();\n"
        "return { origin: new URL(url).origin, ...seen };";
    window->call_async(body, page_answer(reply));
  } else if (control == "events") {
    window->call_async("return window.__tovikSeen();", [reply](Result<std::string> result) {
      if (!result) {
        reply({{"error", result.error().text()}});
        return;
      }
      // The page hands its list over as JSON text.
      Json text = Json::parse(*result, nullptr, false);
      reply({{"events", text.is_string() ? Json::parse(text.get<std::string>(), nullptr, false)
                                         : Json::array()}});
    });
  } else {
    reply({{"error", "unknown control"}});
  }
}

}  // namespace

Result<std::unique_ptr<ControlSocket>> ControlSocket::open(DesktopProgram& program,
                                                           const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof(address.sun_path)) {
    return fail(CoreError::message("the socket path is too long"));
  }
  std::strcpy(address.sun_path, path.c_str());
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return fail(CoreError::message(std::strerror(errno)));
  ::unlink(path.c_str());
  const mode_t previous = ::umask(0077);
  const int bound = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::umask(previous);
  if (bound != 0 || ::listen(listener, 4) != 0) {
    std::string why = std::strerror(errno);
    ::close(listener);
    return fail(CoreError::message(why));
  }
  return std::make_unique<ControlSocket>(program, path, listener);
}

ControlSocket::ControlSocket(DesktopProgram& program, std::filesystem::path path, int listener)
    : program_(program), path_(std::move(path)), listener_(listener) {
  thread_ = std::thread([this] { serve(); });
}

ControlSocket::~ControlSocket() {
  {
    std::lock_guard lock(client_mutex_);
    stopping_ = true;
    // Only the reading side: the answer to a request that ended the program (a quit) may still
    // be on its way out, and a reader waiting for the next request wakes either way.
    if (client_ >= 0) ::shutdown(client_, SHUT_RD);
  }
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
  ::unlink(path_.c_str());
}

std::string ControlSocket::answer(const std::string& line) {
  Json request = Json::parse(line, nullptr, false);
  if (!request.is_object()) return R"({"error":"not a JSON object"})";
  auto promise = std::make_shared<std::promise<Json>>();
  auto future = promise->get_future();
  const bool posted = program_.post_to_main([this, request, promise] {
    handle(program_, request, [promise](Json reply) { promise->set_value(std::move(reply)); });
  });
  if (!posted) return R"({"error":"the program is ending"})";
  while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (stopping_) return R"({"error":"the program is ending"})";
  }
  return json_text(future.get());
}

void ControlSocket::serve() {
  while (!stopping_) {
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR) continue;
      return;
    }
    {
      std::lock_guard lock(client_mutex_);
      // Closing already: the destructor will not wake a read of this connection.
      if (stopping_) {
        ::close(client);
        return;
      }
      client_ = client;
    }
    std::string pending;
    char buffer[4096];
    while (!stopping_) {
      ssize_t got = ::read(client, buffer, sizeof(buffer));
      if (got <= 0) break;
      pending.append(buffer, static_cast<size_t>(got));
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        std::string reply = answer(pending.substr(0, end)) + "\n";
        pending.erase(0, end + 1);
        if (::write(client, reply.data(), reply.size()) < 0) break;
      }
    }
    std::lock_guard lock(client_mutex_);
    client_ = -1;
    ::close(client);
  }
}

#else

// A build without the control socket refuses to open one.
Result<std::unique_ptr<ControlSocket>> ControlSocket::open(DesktopProgram&,
                                                           const std::filesystem::path&) {
  return fail(CoreError::message("this build has no control socket"));
}

ControlSocket::~ControlSocket() = default;

#endif

}  // namespace tovik
