// The loopback file server over libsoup, WebKit's own HTTP library, run in a GMainContext of its
// own on a thread of its own.
#include "app/file_server/local_file_server.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <libsoup/soup.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/pages/page_files.hpp"

namespace tovik {
namespace {

// What one write to the socket carries; a file is read piece by piece as the client takes it.
constexpr size_t kPieceSize = 64 * 1024;
constexpr size_t kSecretBytes = 16;

std::optional<std::string> draw_secret() {
  std::array<unsigned char, kSecretBytes> bytes{};
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    got += static_cast<size_t>(n);
  }
  std::string hex;
  for (unsigned char byte : bytes)
    hex += fmt::format("{:02x}", byte);
  return hex;
}

// Takes as long for every text of the secret's length, however much of it matches.
bool same_secret(std::string_view given, std::string_view secret) {
  if (given.size() != secret.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < secret.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return difference == 0;
}

// How long accepting pauses when the system refuses a connection (out of descriptors, most
// likely): the connections wait in the listen queue meanwhile.
constexpr guint kAcceptPauseMs = 100;
constexpr int kListenQueue = 256;

// One file's answer being written: the open file, the bytes still to send and the connection's
// socket (a reference), which a file that shrinks under the answer shuts.
struct Sending {
  int fd = -1;
  uint64_t offset = 0;
  uint64_t left = 0;
  GSocket* socket = nullptr;
  ~Sending() {
    if (fd >= 0) ::close(fd);
    if (socket != nullptr) g_object_unref(socket);
  }
};

// One accepted connection as the server counts it. libsoup holds its own references to the
// stream; the server's let it see when libsoup has closed the socket.
struct Connection {
  GSocketConnection* stream = nullptr;
  GSocket* socket = nullptr;
  GSocketAddress* remote = nullptr;
  // Its place among the connections: when accepted, and again at each answer once it has shown
  // the secret, so the one that goes first is the longest unused.
  uint64_t order = 0;
  bool shown_secret = false;
  int answering = 0;
  // Shut by the server to make room; libsoup closes it as it reads the end.
  bool closing = false;
};

void release(Connection& connection) {
  g_object_unref(connection.stream);
  g_object_unref(connection.socket);
  if (connection.remote != nullptr) g_object_unref(connection.remote);
}

// The same client address and port: a loopback client's port tells its connections apart.
bool same_client(GSocketAddress* a, GSocketAddress* b) {
  if (a == b) return a != nullptr;
  if (!G_IS_INET_SOCKET_ADDRESS(a) || !G_IS_INET_SOCKET_ADDRESS(b)) return false;
  return g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(a)) ==
             g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(b)) &&
         g_inet_address_equal(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(a)),
                              g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(b)));
}

void send_piece(SoupServerMessage* message, Sending& sending) {
  SoupMessageBody* body = soup_server_message_get_response_body(message);
  if (sending.left == 0) {
    soup_message_body_complete(body);
    return;
  }
  const size_t want = static_cast<size_t>(std::min<uint64_t>(sending.left, kPieceSize));
  std::vector<char> piece(want);
  ssize_t got = ::pread(sending.fd, piece.data(), want, static_cast<off_t>(sending.offset));
  if (got <= 0) {
    // The file shrank under the answer: the connection ends short of the length it promised, so
    // the client sees the loss. The byte handed on only drives the write that finds it closed.
    if (sending.socket != nullptr) g_socket_shutdown(sending.socket, TRUE, TRUE, nullptr);
    sending.left = 0;
    soup_message_body_append(body, SOUP_MEMORY_STATIC, "", 1);
    return;
  }
  sending.offset += static_cast<uint64_t>(got);
  sending.left -= static_cast<uint64_t>(got);
  soup_message_body_append(body, SOUP_MEMORY_COPY, piece.data(), static_cast<size_t>(got));
}

void refuse(SoupServerMessage* message, unsigned status) {
  soup_server_message_set_status(message, status, nullptr);
  soup_server_message_set_response(message, "text/plain; charset=utf-8", SOUP_MEMORY_STATIC, "", 0);
}

class Serving {
 public:
  explicit Serving(FileServerLimits limits) : limits_(limits) {}
  ~Serving() {
    if (loop_ != nullptr) {
      g_main_context_invoke(
          context_,
          [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          loop_);
    }
    if (thread_.joinable()) thread_.join();
    if (loop_ != nullptr) g_main_loop_unref(loop_);
    if (context_ != nullptr) g_main_context_unref(context_);
  }

  const std::string& origin() const { return origin_; }
  const std::string& address_base() const { return base_; }

  Result<void> start() {
    auto secret = draw_secret();
    if (!secret) return fail(CoreError::message("no random secret for the file server"));
    secret_ = std::move(*secret);
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::promise<Result<unsigned>> listening;
    auto port = listening.get_future();
    thread_ = std::thread([this, &listening] { serve(listening); });
    auto bound = port.get();
    if (!bound) return fail(bound.error());
    origin_ = fmt::format("http://127.0.0.1:{}", *bound);
    host_ = fmt::format("127.0.0.1:{}", *bound);
    base_ = fmt::format("{}/{}/", origin_, secret_);
    return {};
  }

 private:
  // The listening socket on 127.0.0.1 at a port the system picks, non-blocking; its port.
  Result<unsigned> listen() {
    GError* error = nullptr;
    listener_ =
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
    unsigned port = 0;
    if (listener_ != nullptr) {
      GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
      GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
      g_object_unref(loopback);
      g_socket_set_blocking(listener_, FALSE);
      // Room for the connections that arrive while a flood is being accepted and shut.
      g_socket_set_listen_backlog(listener_, kListenQueue);
      if (g_socket_bind(listener_, address, FALSE, &error) && g_socket_listen(listener_, &error)) {
        if (GSocketAddress* bound = g_socket_get_local_address(listener_, &error)) {
          port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
          g_object_unref(bound);
        }
      }
      g_object_unref(address);
    }
    if (port != 0) return port;
    std::string why = error != nullptr ? error->message : "no port";
    if (error != nullptr) g_error_free(error);
    return fail(CoreError::message(fmt::format("the file server: {}", why)));
  }

  void serve(std::promise<Result<unsigned>>& listening) {
    g_main_context_push_thread_default(context_);
    server_ = soup_server_new("server-header", nullptr, nullptr);
    soup_server_add_handler(
        server_, nullptr,
        [](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self) {
          static_cast<Serving*>(self)->answer(message);
        },
        this, nullptr);
    auto port = listen();
    const bool listens = port.has_value();
    if (listens) watch_listener();
    listening.set_value(std::move(port));
    if (listens) g_main_loop_run(loop_);
    if (accepting_ != nullptr) {
      g_source_destroy(accepting_);
      g_source_unref(accepting_);
      accepting_ = nullptr;
    }
    if (paused_ != 0) g_source_destroy(g_main_context_find_source_by_id(context_, paused_));
    soup_server_disconnect(server_);
    g_object_unref(server_);
    // Answers cut short by the stop let go of their files here.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    for (Connection& connection : connections_)
      release(connection);
    connections_.clear();
    if (listener_ != nullptr) {
      g_socket_close(listener_, nullptr);
      g_object_unref(listener_);
    }
    g_main_context_pop_thread_default(context_);
  }

  void watch_listener() {
    accepting_ = g_socket_create_source(listener_, G_IO_IN, nullptr);
    g_source_set_callback(accepting_,
                          reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(
                              +[](GSocket*, GIOCondition, gpointer self) -> gboolean {
                                return static_cast<Serving*>(self)->accept_one();
                              })),
                          this, nullptr);
    g_source_attach(accepting_, context_);
  }

  // One connection a turn of the loop, so the open ones are read between two accepts and a
  // page's request is seen before a flood could push its connection out.
  gboolean accept_one() {
    GError* error = nullptr;
    GSocket* client = g_socket_accept(listener_, nullptr, &error);
    if (client != nullptr) {
      admit(client);
      return G_SOURCE_CONTINUE;
    }
    const bool would_block = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
    g_error_free(error);
    if (would_block) return G_SOURCE_CONTINUE;
    // Refused (out of descriptors, most likely): the source would fire again at once for the
    // connection still queued, so accepting pauses.
    g_source_unref(accepting_);
    accepting_ = nullptr;
    paused_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kAcceptPauseMs,
        [](gpointer self) -> gboolean {
          auto* server = static_cast<Serving*>(self);
          server->paused_ = 0;
          server->watch_listener();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    return G_SOURCE_REMOVE;
  }

  void admit(GSocket* client) {
    forget_closed();
    const auto open = std::count_if(connections_.begin(), connections_.end(),
                                    [](const Connection& c) { return !c.closing; });
    if (static_cast<size_t>(open) >= limits_.connections && !make_room()) {
      g_socket_close(client, nullptr);
      g_object_unref(client);
      return;
    }
    // A connection waiting longer than this for its request, or for the client to read the
    // answer, fails its next read or write, and libsoup closes it.
    g_socket_set_timeout(client, static_cast<guint>(limits_.first_request.count()));
    // Counted before libsoup has it: a request already waiting is answered within the call.
    Connection& connection = connections_.emplace_back();
    connection.socket = client;
    connection.stream = g_socket_connection_factory_create_connection(client);
    connection.remote = g_socket_get_remote_address(client, nullptr);
    connection.order = ++order_;
    GSocketAddress* local = g_socket_get_local_address(client, nullptr);
    GError* error = nullptr;
    const bool taken = soup_server_accept_iostream(server_, G_IO_STREAM(connection.stream), local,
                                                   connection.remote, &error);
    if (local != nullptr) g_object_unref(local);
    if (!taken) {
      if (error != nullptr) g_error_free(error);
      g_io_stream_close(G_IO_STREAM(connection.stream), nullptr, nullptr);
      release(connection);
      connections_.pop_back();
    }
  }

  // Lets go of the connections libsoup has closed.
  void forget_closed() {
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (!g_socket_is_closed(it->socket)) {
        ++it;
        continue;
      }
      release(*it);
      it = connections_.erase(it);
    }
  }

  // Shuts the connection that gives way to a newcomer; false when none may.
  bool make_room() {
    Connection* leaving = nullptr;
    auto consider = [&](auto may_leave) {
      for (Connection& c : connections_) {
        if (c.closing || !may_leave(c)) continue;
        if (leaving == nullptr || c.order < leaving->order) leaving = &c;
      }
    };
    consider([](const Connection& c) { return !c.shown_secret; });
    if (leaving == nullptr) consider([](const Connection& c) { return c.answering == 0; });
    if (leaving == nullptr) return false;
    g_socket_shutdown(leaving->socket, TRUE, TRUE, nullptr);
    leaving->closing = true;
    return true;
  }

  Connection* connection_of(SoupServerMessage* message) {
    GSocketAddress* remote = soup_server_message_get_remote_address(message);
    for (Connection& c : connections_) {
      if (!c.closing && same_client(c.remote, remote)) return &c;
    }
    return nullptr;
  }

  // The connection showed the secret: it keeps its place for the pages, and may wait longer.
  void note_secret(SoupServerMessage* message) {
    Connection* connection = connection_of(message);
    if (connection == nullptr) return;
    if (!connection->shown_secret) {
      connection->shown_secret = true;
      g_socket_set_timeout(connection->socket, static_cast<guint>(limits_.idle.count()));
    }
    connection->order = ++order_;
    ++connection->answering;
    struct Finished {
      Serving* server;
      GSocket* socket;
    };
    g_signal_connect_data(
        message, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer data) {
          auto* finished = static_cast<Finished*>(data);
          for (Connection& c : finished->server->connections_) {
            if (c.socket == finished->socket && c.answering > 0) --c.answering;
          }
        }),
        new Finished{this, connection->socket},
        [](gpointer data, GClosure*) { delete static_cast<Finished*>(data); },
        static_cast<GConnectFlags>(0));
  }

  // The file an address names, or the status that refuses it; `shown_secret` says whether the
  // address held the secret.
  std::variant<std::filesystem::path, unsigned> requested_file(SoupServerMessage* message,
                                                               bool& shown_secret) const {
    const char* method = soup_server_message_get_method(message);
    if (method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD) return 405u;
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    const char* host = soup_message_headers_get_one(headers, "Host");
    // Another name for this address is how a page of a foreign site would reach it.
    if (host == nullptr || host_ != host) return 403u;
    GUri* uri = soup_server_message_get_uri(message);
    std::string_view path = uri != nullptr ? g_uri_get_path(uri) : "";
    if (!path.starts_with('/')) return 403u;
    path.remove_prefix(1);
    const size_t slash = path.find('/');
    if (slash == std::string_view::npos || !same_secret(path.substr(0, slash), secret_)) {
      return 403u;
    }
    shown_secret = true;
    // libsoup hands the path over decoded (and refuses dot segments and NULs itself), so it is
    // not decoded again: a name holding "%41" is that name.
    const std::string_view rest = path.substr(slash + 1);
    const std::filesystem::path file(rest);
    if (rest.empty() || rest.find('\0') != std::string_view::npos || !file.is_absolute())
      return 404u;
    return file.lexically_normal();
  }

  void answer(SoupServerMessage* message) {
    // libsoup keeps a connection for a further request only on a server that accepts through a
    // listener of its own; the clients are told so.
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection",
                                 "close");
    bool shown_secret = false;
    auto requested = requested_file(message, shown_secret);
    if (shown_secret) note_secret(message);
    if (auto* status = std::get_if<unsigned>(&requested)) {
      if (*status == 405) {
        soup_message_headers_replace(soup_server_message_get_response_headers(message), "Allow",
                                     "GET, HEAD");
      }
      refuse(message, *status);
      return;
    }
    const auto& file = std::get<std::filesystem::path>(requested);
    SoupMessageHeaders* request = soup_server_message_get_request_headers(message);
    const char* range = soup_message_headers_get_one(request, "Range");
    const AssetPlan plan = plan_asset_answer(
        file, range != nullptr ? std::optional<std::string_view>(range) : std::nullopt,
        kAssetRangeLimit);
    if (plan.status == 404) return refuse(message, 404);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_replace(headers, "Accept-Ranges", "bytes");
    if (!plan.content_range.empty()) {
      soup_message_headers_replace(headers, "Content-Range", plan.content_range.c_str());
    }
    if (plan.status == 416) return refuse(message, 416);

    // Opened without waiting, so a file swapped for a pipe since it was looked at cannot hold the
    // server up; what was opened must still be a regular file.
    auto sending = std::make_unique<Sending>();
    if (Connection* connection = connection_of(message)) {
      sending->socket = G_SOCKET(g_object_ref(connection->socket));
    }
    sending->fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (sending->fd < 0 || ::fstat(sending->fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uint64_t>(info.st_size) != plan.size) {
      return refuse(message, 404);
    }
    soup_server_message_set_status(message, plan.status, nullptr);
    soup_message_headers_replace(headers, "Content-Type", std::string(mime_type_for(file)).c_str());
    soup_message_headers_set_content_length(headers, static_cast<goffset>(plan.length));
    if (soup_server_message_get_method(message) == SOUP_METHOD_HEAD) return;
    sending->offset = plan.first;
    sending->left = plan.length;
    SoupMessageBody* body = soup_server_message_get_response_body(message);
    soup_message_body_set_accumulate(body, FALSE);
    // The message holds the open file for as long as it lives, however its answer ends.
    Sending* raw = sending.release();
    g_object_set_data_full(G_OBJECT(message), "tovik-sending", raw,
                           [](gpointer data) { delete static_cast<Sending*>(data); });
    g_signal_connect(message, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage* m, gpointer data) {
                       send_piece(m, *static_cast<Sending*>(data));
                     }),
                     raw);
    send_piece(message, *raw);
  }

  FileServerLimits limits_;
  std::string secret_;
  std::string origin_;
  std::string host_;
  std::string base_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  // The server's thread alone uses these.
  SoupServer* server_ = nullptr;
  GSocket* listener_ = nullptr;
  GSource* accepting_ = nullptr;
  guint paused_ = 0;
  std::list<Connection> connections_;
  uint64_t order_ = 0;
};

}  // namespace

Result<std::unique_ptr<LocalFileServer>> start_local_file_server(FileServerLimits limits) {
  auto serving = std::make_shared<Serving>(limits);
  if (auto started = serving->start(); !started) return fail(started.error());
  std::unique_ptr<LocalFileServer> server(new LocalFileServer());
  server->origin_ = serving->origin();
  server->address_base_ = serving->address_base();
  server->serving_ = std::move(serving);
  return server;
}

}  // namespace tovik
