// The pages' second way to local files: an HTTP server on the loopback address, because the web
// view's audio and video elements load only http(s), blob, data and file addresses, never a custom
// scheme. It answers as the asset scheme does (regular files only, one byte range at most
// kAssetRangeLimit long, 206 and 416, the whole file for a Range header it does not read exactly:
// parse_byte_range), read in small pieces so a large file never sits in memory.
//
// Only this program's pages may use it: it listens on 127.0.0.1 alone, at a port the system
// picks; every address starts with a secret drawn afresh at each start (compared in constant
// time); it answers GET and HEAD only, and only when the Host header names the server itself. It
// sends no CORS headers, so no other origin may read what it serves. Files are read on a thread of
// the server's own, so a slow disk never stalls the windows. The object is used from one thread;
// destroying it stops the server and waits for its thread.
//
// Anyone on the machine may connect, so connections are bounded: at most `connections` are open
// at once, each closed when it waits longer than its timeout (`first_request` until it has shown
// the secret, `idle` after). A connection past the cap closes the oldest one that has not shown
// the secret; only when every open one has, the oldest of those not answering; only when all are
// answering is the newcomer closed. A flood of idle connections from another user thus never
// holds more than the cap of the program's descriptors, and never a place the pages need.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "core/base/result.hpp"

namespace tovik {

struct FileServerLimits {
  size_t connections = 64;
  std::chrono::seconds first_request{10};
  std::chrono::seconds idle{60};
};

class LocalFileServer {
 public:
  // "http://127.0.0.1:PORT", for the pages' content security policy.
  const std::string& origin() const { return origin_; }
  // The origin, the secret and a slash: a file's address is this followed by its absolute path,
  // percent-encoded as one segment (JavaScript's encodeURIComponent).
  const std::string& address_base() const { return address_base_; }

 private:
  friend Result<std::unique_ptr<LocalFileServer>> start_local_file_server(FileServerLimits limits);
  LocalFileServer() = default;

  std::string origin_;
  std::string address_base_;
  // The server over libsoup and its thread, of a type the implementation keeps to itself; its
  // end stops the server and waits for the thread.
  std::shared_ptr<void> serving_;
};

// Starts the server over libsoup; an error when no port could be had or no secret drawn.
Result<std::unique_ptr<LocalFileServer>> start_local_file_server(FileServerLimits limits = {});

}  // namespace tovik
