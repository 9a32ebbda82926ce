/*
 * Serves two custom URI schemes to WebKit by building an `Answer` for each request and passing it
 * to `finish`, which turns it into a WebKit response. `register_web_schemes` ties
 * `on_page_request` to a heap `PageScheme` holding the folder, policy and file origin; asset
 * requests need no such state. Pages are read into memory whole, since HTML may be rewritten
 * before it is sent. Assets follow the plan from `plan_asset_answer`: a whole file is streamed
 * from disk, and a byte range is read into memory.
 */
#include "app/web/internal/web_schemes.hpp"

#include <fstream>
#include <string>

#include <fmt/format.h>

#include "app/pages/bridge_messages.hpp"
#include "app/pages/page_files.hpp"

namespace tovik {
namespace {

// What the pages' scheme serves, for as long as the web context lives.
struct PageScheme {
  // All three are fixed at registration, so a change of folder or file origin afterwards does not
  // reach the pages served.
  std::filesystem::path folder;
  std::string policy;
  std::optional<std::string> file_origin;
};

struct Answer {
  unsigned status = 200;
  const char* reason = "OK";
  std::string content_type = "text/plain; charset=utf-8";
  GInputStream* body = nullptr;  // owned; a memory stream when the answer is text
  int64_t length = -1;
  std::vector<std::pair<std::string, std::string>> headers;
};

// `g_bytes_new` copies the bytes and the stream keeps its own reference to them, so neither
// `bytes` nor `data` has to outlive this call.
GInputStream* memory_stream(std::string bytes) {
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  return stream;
}

Answer text_answer(unsigned status, const char* reason, std::string text) {
  Answer answer;
  answer.status = status;
  answer.reason = reason;
  // The length is taken before the next line moves the text away.
  answer.length = static_cast<int64_t>(text.size());
  answer.body = memory_stream(std::move(text));
  return answer;
}

// Takes over `answer.body`, which must not be null: even the empty 416 answer has a stream. The
// response holds its own reference, so ours is dropped at the end.
void finish(WebKitURISchemeRequest* request, Answer answer) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(answer.body, answer.length);
  webkit_uri_scheme_response_set_status(response, answer.status, answer.reason);
  // WebKit takes the bare MIME type here (a style sheet typed "text/css; charset=utf-8" would be
  // refused); the full header says the character set.
  const std::string essence = answer.content_type.substr(0, answer.content_type.find(';'));
  webkit_uri_scheme_response_set_content_type(response, essence.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  for (const auto& [name, value] : answer.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  // The response takes the headers.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(answer.body);
}

// Gives exactly `count` bytes starting at `first`, or nothing. A file that shrank after it was
// measured comes up short and is refused, so a body never disagrees with its announced length. A
// count of 0 gives an empty string, which is still a success.
std::optional<std::string> read_file(const std::filesystem::path& path, uint64_t first,
                                     uint64_t count) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(static_cast<std::streamoff>(first));
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  if (static_cast<uint64_t>(in.gcount()) != count) return std::nullopt;
  return bytes;
}

Answer page_answer(const PageScheme& pages, const char* request_path) {
  Answer answer;
  auto file = page_file(pages.folder, request_path != nullptr ? request_path : "/");
  std::error_code error;
  // The error code overload reports a missing file through `error` instead of throwing, and the
  // request then ends as a 404.
  auto size = file ? std::filesystem::file_size(*file, error) : 0;
  std::optional<std::string> bytes;
  if (file && !error) bytes = read_file(*file, 0, size);
  if (!bytes) {
    answer = text_answer(404, "Not Found", "Not found");
  } else {
    answer.content_type = std::string(mime_type_for(*file));
    // Only HTML is given the file origin, and this comes before the length is taken below, because
    // the rewritten text may differ in size from the file.
    if (answer.content_type.starts_with("text/html")) {
      *bytes = with_file_origin(*bytes, pages.file_origin);
    }
    answer.length = static_cast<int64_t>(bytes->size());
    answer.body = memory_stream(std::move(*bytes));
  }
  // Added after both branches, so the 404 answer carries the policy too.
  answer.headers.emplace_back("Content-Security-Policy", pages.policy);
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return answer;
}

Answer asset_answer(WebKitURISchemeRequest* request) {
  auto file = asset_file(webkit_uri_scheme_request_get_path(request));
  std::optional<std::string_view> range_header;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* range = soup_message_headers_get_one(headers, "Range")) range_header = range;
  }
  // The plan's status picks the branch: 404 and 416 get text answers, 200 the whole file, and
  // whatever remains is treated as a partial answer.
  const AssetPlan plan = plan_asset_answer(file, range_header, kAssetRangeLimit);
  if (plan.status == 404) return text_answer(404, "Not Found", "Not found");
  Answer answer;
  if (plan.status == 416) {
    answer = text_answer(416, "Range Not Satisfiable", "");
  } else if (plan.status == 200) {
    // The file is opened here but read by WebKit as it consumes the stream, so a large one is not
    // loaded into memory. Opening can still fail after the plan was made, which gives a 404.
    GFile* source = g_file_new_for_path(file->c_str());
    GFileInputStream* stream = g_file_read(source, nullptr, nullptr);
    g_object_unref(source);
    if (stream == nullptr) return text_answer(404, "Not Found", "Not found");
    answer.body = G_INPUT_STREAM(stream);
    answer.length = static_cast<int64_t>(plan.length);
  } else {
    // With `first` 1000 and `length` 500 this reads bytes 1000 to 1499.
    auto bytes = read_file(*file, plan.first, plan.length);
    if (!bytes) return text_answer(404, "Not Found", "Not found");
    answer.status = 206;
    answer.reason = "Partial Content";
    answer.length = static_cast<int64_t>(bytes->size());
    answer.body = memory_stream(std::move(*bytes));
  }
  // A 416 keeps the default plain text type, as its body is not the file's.
  if (plan.status != 416) answer.content_type = std::string(mime_type_for(*file));
  if (!plan.content_range.empty()) answer.headers.emplace_back("Content-Range", plan.content_range);
  answer.headers.emplace_back("Accept-Ranges", "bytes");
  return answer;
}

void on_page_request(WebKitURISchemeRequest* request, gpointer pages) {
  finish(request, page_answer(*static_cast<const PageScheme*>(pages),
                              webkit_uri_scheme_request_get_path(request)));
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer) {
  // The headers below are added here and not in `asset_answer`, so that its early 404 returns get
  // them as well.
  Answer answer = asset_answer(request);
  // The pages are of another scheme and read across it, a missing file included; they see which
  // bytes a partial answer holds.
  answer.headers.emplace_back("Access-Control-Allow-Origin",
                              fmt::format("{}://localhost", kPageScheme));
  answer.headers.emplace_back("Access-Control-Expose-Headers", "Content-Range, Accept-Ranges");
  finish(request, std::move(answer));
}

}  // namespace

void register_web_schemes(WebKitWebContext* context, const std::filesystem::path& pages_folder,
                          std::optional<std::string> file_origin) {
  const std::string page_scheme(kPageScheme);
  const std::string asset_scheme(kAssetScheme);
  // Braced initializers run from left to right, so the policy is built from `file_origin` before
  // the last field moves it away. The web context owns the `PageScheme` and deletes it through the
  // destroy callback.
  webkit_web_context_register_uri_scheme(
      context, page_scheme.c_str(), on_page_request,
      new PageScheme{pages_folder, page_security_policy(file_origin), std::move(file_origin)},
      [](gpointer pages) { delete static_cast<PageScheme*>(pages); });
  webkit_web_context_register_uri_scheme(context, asset_scheme.c_str(), on_asset_request, nullptr,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const std::string& scheme : {page_scheme, asset_scheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
}

}  // namespace tovik
