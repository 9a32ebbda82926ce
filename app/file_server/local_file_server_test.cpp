#include "app/file_server/local_file_server.hpp"

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "app/pages/page_files.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Percent-encodes as the page's encodeURIComponent does.
std::string encode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) ||
        std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// A connection to the server's port, or -1. Reads give up after a minute: a ceiling for a busy
// machine, so that a server that never answers fails the test instead of holding it.
int connect_to(unsigned port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval ceiling{.tv_sec = 60, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &ceiling, sizeof(ceiling));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

Reply parse_reply(const std::string& raw);

// One request over a fresh connection, written byte for byte as given.
Reply http_exchange(unsigned port, const std::string& request) {
  int fd = connect_to(port);
  if (fd < 0) return {};
  (void)!::write(fd, request.data(), request.size());
  std::string raw;
  char buffer[65536];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof(buffer))) > 0;)
    raw.append(buffer, static_cast<size_t>(got));
  ::close(fd);
  return parse_reply(raw);
}

// One answer read from a connection that stays open: the head, then as many bytes as it says.
Reply read_reply(int fd) {
  std::string raw;
  char buffer[65536];
  size_t whole = std::string::npos;
  while (raw.size() < whole) {
    ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got <= 0) break;
    raw.append(buffer, static_cast<size_t>(got));
    const size_t head = whole == std::string::npos ? raw.find("\r\n\r\n") : std::string::npos;
    if (head != std::string::npos) {
      Reply reply = parse_reply(raw.substr(0, head + 4));
      auto length = reply.headers.find("content-length");
      whole = head + 4 + (length != reply.headers.end() ? std::stoul(length->second) : 0);
    }
  }
  return parse_reply(raw);
}

Reply parse_reply(const std::string& raw) {
  Reply reply;
  const size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos || !raw.starts_with("HTTP/1.")) return reply;
  reply.status = std::stoi(raw.substr(9, 3));
  reply.body = raw.substr(end + 4);
  for (size_t at = raw.find("\r\n") + 2; at < end;) {
    const size_t line_end = raw.find("\r\n", at);
    const std::string line = raw.substr(at, line_end - at);
    const size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (char& c : name)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    reply.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    at = line_end + 2;
  }
  return reply;
}

class LocalFileServerTest : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }
  void start(FileServerLimits limits) {
    server_.reset();
    auto server = start_local_file_server(limits);
    ASSERT_TRUE(server) << server.error().text();
    server_ = std::move(*server);
    port_ = static_cast<unsigned>(
        std::stoul(server_->origin().substr(server_->origin().rfind(':') + 1)));
    host_ = server_->origin().substr(std::string_view("http://").size());
  }
  void TearDown() override { server_.reset(); }

  fs::path write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
    return folder_ / name;
  }
  // The request path of a file as the page's address gives it.
  std::string target(const fs::path& file) const {
    return server_->address_base().substr(server_->origin().size()) + encode(file.native());
  }
  Reply get(const std::string& path, const std::string& extra = "",
            const std::string& method = "GET") {
    return http_exchange(port_, method + " " + path + " HTTP/1.1\r\nHost: " + host_ +
                                    "\r\nConnection: close\r\n" + extra + "\r\n");
  }

  testing::ScratchFolder scratch_;
  fs::path folder_ = scratch_.path();
  std::unique_ptr<LocalFileServer> server_;
  unsigned port_ = 0;
  std::string host_;
};

TEST_F(LocalFileServerTest, AddressesAreLoopbackWithASecret) {
  EXPECT_TRUE(server_->origin().starts_with("http://127.0.0.1:")) << server_->origin();
  EXPECT_GT(port_, 0u);
  const std::string secret = server_->address_base().substr(server_->origin().size() + 1);
  EXPECT_EQ(secret.size(), 33u) << secret;  // 128 bits in hexadecimal, then the slash
  auto other = start_local_file_server();
  ASSERT_TRUE(other);
  EXPECT_NE((*other)->address_base().substr((*other)->origin().size()), "/" + secret);
}

// The answers of the asset scheme, over HTTP.
TEST_F(LocalFileServerTest, AnswersLikeTheAssetScheme) {
  const fs::path sound = write("tone.wav", "RIFF0123456789");
  struct {
    const char* range;
    int status;
    const char* content_range;
    const char* body;
  } cases[] = {
      {nullptr, 200, nullptr, "RIFF0123456789"},    {"bytes=4-7", 206, "bytes 4-7/14", "0123"},
      {"bytes=10-", 206, "bytes 10-13/14", "6789"}, {"bytes=-3", 206, "bytes 11-13/14", "789"},
      {"bytes=14-", 416, "bytes */14", ""},
  };
  for (const auto& c : cases) {
    Reply reply = get(target(sound), c.range ? fmt::format("Range: {}\r\n", c.range) : "");
    EXPECT_EQ(reply.status, c.status) << c.range;
    EXPECT_EQ(reply.body, c.body) << c.range;
    EXPECT_EQ(reply.headers["content-range"], c.content_range ? c.content_range : "") << c.range;
    EXPECT_EQ(reply.headers["accept-ranges"], "bytes") << c.range;
    if (c.status != 416) {
      EXPECT_EQ(reply.headers["content-type"], "audio/wav") << c.range;
    }
    EXPECT_FALSE(reply.headers.contains("access-control-allow-origin")) << c.range;
  }
  // A name with characters that need encoding, a percent sign among them, is that file and no
  // other (libsoup decodes some escapes itself, the rest are decoded once).
  write("50%41 off \xc3\xa9.wav", "first");
  write("50A off \xc3\xa9.wav", "second");
  Reply odd = get(target(folder_ / "50%41 off \xc3\xa9.wav"));
  EXPECT_EQ(odd.status, 200);
  EXPECT_EQ(odd.body, "first");

  Reply head = get(target(sound), "", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-length"], "14");
  EXPECT_EQ(head.body, "");
}

// A Range header is read exactly, or the whole file is sent: a header the server does not read
// never turns into some other range. Positions past the end, however long, are the end.
TEST_F(LocalFileServerTest, ReadsRangeHeadersExactly) {
  const std::string bytes = "0123456789ab";
  const fs::path sound = write("tone.wav", bytes);
  const std::string huge = "99999999999999999999";  // 20 digits, past what 64 bits hold
  struct {
    std::string range;
    int status;
    std::string content_range;
    std::string body;
  } cases[] = {
      {"bytes=0-1", 206, "bytes 0-1/12", "01"},
      {"bytes=4-7", 206, "bytes 4-7/12", "4567"},
      {"bytes=11-11", 206, "bytes 11-11/12", "b"},
      {"bytes=-3", 206, "bytes 9-11/12", "9ab"},
      {"bytes=-40", 206, "bytes 0-11/12", bytes},
      {"bytes=10-", 206, "bytes 10-11/12", "ab"},
      {"bytes=0-" + huge, 206, "bytes 0-11/12", bytes},
      {"bytes=5-40", 206, "bytes 5-11/12", "56789ab"},
      {"bytes=-" + huge, 206, "bytes 0-11/12", bytes},
      {"BYTES=2-3", 206, "bytes 2-3/12", "23"},
      {"bytes=12-", 416, "bytes */12", ""},
      {"bytes=" + huge + "-", 416, "bytes */12", ""},
      {"bytes=-0", 416, "bytes */12", ""},
      {"bytes= 0-1", 200, "", bytes},
      {"bytes=0x1-2", 200, "", bytes},
      {"bytes=abc-3", 200, "", bytes},
      {"bytes=3-2", 200, "", bytes},
      {"bytes=-", 200, "", bytes},
      {"bytes=1-2-3", 200, "", bytes},
      {"bytes=+1-2", 200, "", bytes},
      {"items=0-1", 200, "", bytes},
      {"bytes", 200, "", bytes},
      // Several ranges are not sent as parts: the whole file is.
      {"bytes=0-1,4-5", 200, "", bytes},
      {"bytes=0-1, 20-", 200, "", bytes},
      {"bytes=0-1,", 206, "bytes 0-1/12", "01"},
  };
  for (const auto& c : cases) {
    Reply reply = get(target(sound), fmt::format("Range: {}\r\n", c.range));
    EXPECT_EQ(reply.status, c.status) << c.range;
    EXPECT_EQ(reply.body, c.body) << c.range;
    EXPECT_EQ(reply.headers["content-range"], c.content_range) << c.range;
    if (c.status != 416) {
      EXPECT_EQ(reply.headers["content-length"], std::to_string(c.body.size())) << c.range;
    }
  }
}

// Everything that is not this program's page asking for a regular file gets nothing of it.
TEST_F(LocalFileServerTest, RefusesWhatIsNotAFileOfThisServer) {
  const fs::path secret_file = write("secret.txt", "private");
  fs::create_directory(folder_ / "inner");
  const std::string base = server_->address_base().substr(server_->origin().size());
  const std::string wrong = std::string(base.size() - 2, '0');
  const std::string encoded = encode(secret_file.native());
  struct {
    std::string name;
    std::string request;
    int status;
  } cases[] = {
      {"a folder", "GET " + target(folder_ / "inner") + " HTTP/1.1\r\nHost: " + host_ + "\r\n",
       404},
      {"a missing file", "GET " + target(folder_ / "none") + " HTTP/1.1\r\nHost: " + host_ + "\r\n",
       404},
      {"no secret", "GET /" + encoded + " HTTP/1.1\r\nHost: " + host_ + "\r\n", 403},
      {"a wrong secret", "GET /" + wrong + "/" + encoded + " HTTP/1.1\r\nHost: " + host_ + "\r\n",
       403},
      {"the secret cut short",
       "GET " + base.substr(0, base.size() - 2) + "/" + encoded + " HTTP/1.1\r\nHost: " + host_ +
           "\r\n",
       403},
      {"a foreign host", "GET " + target(secret_file) + " HTTP/1.1\r\nHost: example.com\r\n", 403},
      {"another name for the host",
       "GET " + target(secret_file) + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) +
           "\r\n",
       403},
      {"no host", "GET " + target(secret_file) + " HTTP/1.0\r\n", 403},
      {"a method that writes",
       "PUT " + target(secret_file) + " HTTP/1.1\r\nHost: " + host_ + "\r\nContent-Length: 0\r\n",
       405},
      {"dots before the secret",
       "GET /x/../" + wrong + "/" + encoded + " HTTP/1.1\r\nHost: " + host_ + "\r\n", 403},
      // libsoup itself refuses dot segments and NULs, encoded or not, as bad requests.
      {"a relative path",
       "GET " + base + "..%2F..%2Fetc%2Fpasswd HTTP/1.1\r\nHost: " + host_ + "\r\n", 400},
      {"an encoded NUL", "GET " + base + encoded + "%00.wav HTTP/1.1\r\nHost: " + host_ + "\r\n",
       400},
  };
  for (const auto& c : cases) {
    Reply reply = http_exchange(port_, c.request + "Connection: close\r\n\r\n");
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(reply.body.find("private"), std::string::npos) << c.name;
    EXPECT_EQ(reply.body.find("inner"), std::string::npos) << c.name;
  }
}

// A file larger than one ranged answer: whole, it streams; asked openly, the answer stops at the
// limit and the next range continues there.
TEST_F(LocalFileServerTest, ServesALargeFileInRanges) {
  std::string bytes(kAssetRangeLimit + 100000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 7 % 251);
  const fs::path movie = write("clip.webm", bytes);

  Reply whole = get(target(movie));
  EXPECT_EQ(whole.status, 200);
  EXPECT_TRUE(whole.body == bytes) << whole.body.size();

  Reply first = get(target(movie), "Range: bytes=0-\r\n");
  EXPECT_EQ(first.status, 206);
  EXPECT_EQ(first.headers["content-range"],
            fmt::format("bytes 0-{}/{}", kAssetRangeLimit - 1, bytes.size()));
  EXPECT_TRUE(first.body == bytes.substr(0, kAssetRangeLimit)) << first.body.size();
  Reply rest = get(target(movie), fmt::format("Range: bytes={}-\r\n", kAssetRangeLimit));
  EXPECT_EQ(rest.status, 206);
  EXPECT_TRUE(rest.body == bytes.substr(kAssetRangeLimit)) << rest.body.size();
}

// The descriptors this process has open: the test's own and the server's.
size_t open_descriptors() {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

bool send_text(int fd, const std::string& text) {
  return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Another user's flood of connections that never send a byte, far past the cap, while the page
// goes on: its previews are answered during the flood, a long answer under way keeps its
// connection, the server holds no more than its cap of descriptors for the flood, and once the
// flood ends it serves as before.
TEST_F(LocalFileServerTest, AFloodOfIdleConnectionsNeitherStarvesThePagesNorOutlastsIt) {
  constexpr size_t kCap = 8;
  start({.connections = kCap});
  const fs::path sound = write("tone.wav", "RIFF0123456789");
  const std::string movie_bytes(kAssetRangeLimit, 'm');
  const fs::path movie = write("clip.webm", movie_bytes);
  const size_t before = open_descriptors();

  // The player's answer, begun and not yet read.
  const int playing = connect_to(port_);
  ASSERT_GE(playing, 0);
  ASSERT_TRUE(send_text(playing, "GET " + target(movie) + " HTTP/1.1\r\nHost: " + host_ +
                                     "\r\nRange: bytes=0-\r\n\r\n"));
  char first = 0;
  ASSERT_EQ(::recv(playing, &first, 1, MSG_PEEK), 1) << "the answer has not begun";

  std::vector<int> flood;
  for (int i = 0; i < 300; ++i) {
    const int fd = connect_to(port_);
    ASSERT_GE(fd, 0) << i;
    flood.push_back(fd);
    if (i % 50 == 49) {
      Reply preview = get(target(sound));
      EXPECT_EQ(preview.status, 200) << "a preview after " << i + 1 << " idle connections";
      EXPECT_EQ(preview.body, "RIFF0123456789") << i;
    }
  }
  // The flood's own ends, the player's, and on the server's side the cap and the few that are
  // being closed.
  EXPECT_LE(open_descriptors(), before + flood.size() + 1 + kCap + 4);
  Reply played = read_reply(playing);
  EXPECT_EQ(played.status, 206) << "the player's answer was cut";
  EXPECT_TRUE(played.body == movie_bytes) << played.body.size();
  ::close(playing);

  for (int fd : flood)
    ::close(fd);
  for (int i = 0; i < 3; ++i) {
    Reply after = get(target(sound));
    EXPECT_EQ(after.status, 200) << "after the flood";
    EXPECT_EQ(after.body, "RIFF0123456789");
  }
}

// A connection that never sends its request is closed once it has waited its time.
TEST_F(LocalFileServerTest, ClosesAConnectionThatStaysSilent) {
  start({.first_request = std::chrono::seconds(1)});
  const int silent = connect_to(port_);
  ASSERT_GE(silent, 0);
  char byte = 0;
  EXPECT_EQ(::read(silent, &byte, 1), 0) << "the server did not close the silent connection";
  ::close(silent);
  EXPECT_EQ(get(target(write("a.txt", "a"))).status, 200);
}

}  // namespace
}  // namespace tovik
