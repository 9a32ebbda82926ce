// The loopback file server over libsoup, WebKit's own HTTP library, run in a GMainContext of its
// own on a thread of its own.
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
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

#include "app/file_server/local_file_server.hpp"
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

// One file's answer being written: the open file and the bytes still to send.
struct Sending {
  int fd = -1;
  uint64_t offset = 0;
  uint64_t left = 0;
  ~Sending() {
    if (fd >= 0) ::close(fd);
  }
};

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
    if (GSocket* socket = soup_server_message_get_socket(message)) {
      g_socket_shutdown(socket, TRUE, TRUE, nullptr);
    }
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

class SoupFileServer final : public LocalFileServer {
 public:
  ~SoupFileServer() override {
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

  const std::string& origin() const override { return origin_; }
  const std::string& address_base() const override { return base_; }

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
  void serve(std::promise<Result<unsigned>>& listening) {
    g_main_context_push_thread_default(context_);
    SoupServer* server = soup_server_new("server-header", nullptr, nullptr);
    soup_server_add_handler(
        server, nullptr,
        [](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self) {
          static_cast<SoupFileServer*>(self)->answer(message);
        },
        this, nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    g_object_unref(loopback);
    GError* error = nullptr;
    const bool listens =
        soup_server_listen(server, address, static_cast<SoupServerListenOptions>(0), &error);
    g_object_unref(address);
    unsigned port = 0;
    if (listens) {
      GSList* uris = soup_server_get_uris(server);
      if (uris != nullptr)
        port = static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data)));
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    if (!listens || port == 0) {
      std::string why = error != nullptr ? error->message : "no port";
      if (error != nullptr) g_error_free(error);
      soup_server_disconnect(server);
      g_object_unref(server);
      g_main_context_pop_thread_default(context_);
      listening.set_value(fail(CoreError::message(fmt::format("the file server: {}", why))));
      return;
    }
    listening.set_value(port);
    g_main_loop_run(loop_);
    soup_server_disconnect(server);
    g_object_unref(server);
    // Answers cut short by the stop let go of their files here.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
  }

  // The file an address names, or the status that refuses it.
  std::variant<std::filesystem::path, unsigned> requested_file(SoupServerMessage* message) const {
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
    // libsoup hands the path over decoded (and refuses dot segments and NULs itself), so it is
    // not decoded again: a name holding "%41" is that name.
    const std::string_view rest = path.substr(slash + 1);
    const std::filesystem::path file(rest);
    if (rest.empty() || rest.find('\0') != std::string_view::npos || !file.is_absolute())
      return 404u;
    return file.lexically_normal();
  }

  void answer(SoupServerMessage* message) {
    auto requested = requested_file(message);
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

  std::string secret_;
  std::string origin_;
  std::string host_;
  std::string base_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<LocalFileServer>> start_local_file_server() {
  auto server = std::make_unique<SoupFileServer>();
  if (auto started = server->start(); !started) return fail(started.error());
  return std::unique_ptr<LocalFileServer>(std::move(server));
}

}  // namespace tovik
