// The two URI schemes of the web views, over WebKitGTK: the pages' scheme, which serves the built
// web interface from one folder, and the asset scheme, which serves local media files to the
// pages' audio and video elements.
//
// Every page response carries the pages' content security policy, which admits the loopback file
// server at `file_origin` when it runs, and the MIME
// type of its extension; a path that would leave the pages' folder is not found. The asset scheme
// serves regular files only (no folder listings) and answers a byte range with 206, so the player
// can seek without reading the whole file. Main thread only, as WebKit calls the handlers there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

namespace tovik {

// Registers both schemes on the web context and marks them secure and CORS-enabled, as WebKit
// routes a custom scheme's top-level load to its handler only then.
void register_web_schemes(WebKitWebContext* context, const std::filesystem::path& pages_folder,
                          std::optional<std::string> file_origin);

}  // namespace tovik
