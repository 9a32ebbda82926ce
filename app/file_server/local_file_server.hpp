// The pages' second way to local files: an HTTP server on the loopback address, because the web
// view's audio and video elements load only http(s), blob, data and file addresses, never a custom
// scheme. It answers as the asset scheme does (regular files only, one byte range at most
// kAssetRangeLimit long, 206 and 416), read in small pieces so a large file never sits in memory.
//
// Only this program's pages may use it: it listens on 127.0.0.1 alone, at a port the system
// picks; every address starts with a secret drawn afresh at each start (compared in constant
// time); it answers GET and HEAD only, and only when the Host header names the server itself. It
// sends no CORS headers, so no other origin may read what it serves. Files are read on a thread of
// the server's own, so a slow disk never stalls the windows. The object is used from one thread;
// destroying it stops the server and waits for its thread.
#pragma once

#include <memory>
#include <string>

#include "core/base/result.hpp"

namespace tovik {

class LocalFileServer {
 public:
  virtual ~LocalFileServer() = default;

  // "http://127.0.0.1:PORT", for the pages' content security policy.
  virtual const std::string& origin() const = 0;
  // The origin, the secret and a slash: a file's address is this followed by its absolute path,
  // percent-encoded as one segment (JavaScript's encodeURIComponent).
  virtual const std::string& address_base() const = 0;
};

// Starts the server over libsoup; an error when no port could be had or no secret drawn.
Result<std::unique_ptr<LocalFileServer>> start_local_file_server();

}  // namespace tovik
