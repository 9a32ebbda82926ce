// The test build's control socket: a Unix socket (path from TOVIK_CONTROL_SOCKET) through which
// the smoke test and the start-up benchmark drive and observe the running program. It exists
// only when the build defines TOVIK_CONTROL_SOCKET; a release build has no such door.
//
// One JSON object a line in, one a line out:
//   {"ctl":"ready"}                          page loaded and first command answered, with times
//   {"ctl":"geometry","window":"main"}       mapped, visible, x, y, width, height (logical)
//   {"ctl":"invoke","window":"main","command":"app_info","args":{}}
//                                            the command through the page's bridge: ok, value
//   {"ctl":"fetch","window":"main","path":"/index.html"}
//                                            the page loads a path: status, type, policy
//   {"ctl":"image","window":"main","path":"/abs/x.png"}
//                                            the page loads a picture through the asset scheme
//   {"ctl":"asset","window":"main","path":"/abs/x.wav","range":"bytes=0-3"}
//                                            the file through the asset scheme: status, type,
//                                            range (Content-Range), length, body, and whether the
//                                            page's own fetch of it was refused
//   {"ctl":"dialog","window":"main","options":{"directory":true}}
//                                            the page opens the file dialog; answered once it
//                                            closes: ok, value (a path, paths or null)
//   {"ctl":"events","window":"main"}         the last events the page received
//   {"ctl":"show","window":"main"}           shows the main window as the tray would
//   {"ctl":"quit"}                           an exit request without a code: quit true or false
// The socket is made with mode 0600 and served on its own thread; requests run on the main
// thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "core/base/result.hpp"

namespace tovik {

class DesktopProgram;

class ControlSocket {
 public:
  static Result<std::unique_ptr<ControlSocket>> open(DesktopProgram& program,
                                                     const std::filesystem::path& path);
  ~ControlSocket();

  ControlSocket(DesktopProgram& program, std::filesystem::path path, int listener);

 private:
  void serve();
  std::string answer(const std::string& line);

  DesktopProgram& program_;
  std::filesystem::path path_;
  int listener_;
  // The connection being served, and whether the socket is closing, under one lock: the
  // destructor shuts the connection down only while `serve` has not closed it, since a closed
  // descriptor's number may already belong to another file.
  std::mutex client_mutex_;
  int client_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tovik
