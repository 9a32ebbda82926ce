#include "core/files/output_names.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>
#include <sys/stat.h>

#include "core/base/paths.hpp"
#include "core/base/utf8.hpp"

namespace tovik {

namespace fs = std::filesystem;

namespace {

// The process-wide record of every name handed out. Keys are absolute paths with empty and "."
// components dropped, so that two spellings of one place ("out//a.png", "./out/a.png" and the
// absolute form) count as one name.
struct Reservations {
  std::mutex lock;
  std::unordered_set<std::string> paths;
};

Reservations& reservations() {
  static Reservations* r = new Reservations();  // never destroyed: reservations outlive all work
  return *r;
}

std::string folder_key(const fs::path& folder) {
  std::error_code ec;
  fs::path full = folder.empty() ? fs::current_path(ec) : fs::absolute(folder, ec);
  // Without a current folder relative names keep their own spelling, marked so that they never
  // meet an absolute key.
  if (ec) return "?" + folder.native();
  std::string_view s = full.native();
  std::string key;
  size_t i = 0;
  while (i <= s.size()) {
    size_t end = s.find('/', i);
    if (end == std::string_view::npos) end = s.size();
    std::string_view piece = s.substr(i, end - i);
    if (!piece.empty() && piece != ".") {
      key += '/';
      key += piece;
    }
    i = end + 1;
  }
  return key;
}

// Anything at the path counts, a link whose target is missing included: writing through such a
// link would create a file somewhere else. A test that fails for any other reason counts as free.
bool occupied(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::string> home_folder() {
  if (const char* home = std::getenv("HOME")) return std::string(home);
  if (const char* profile = std::getenv("USERPROFILE")) return std::string(profile);
  return std::nullopt;
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The start of `text` at most `bytes` long, cut before a whole UTF-8 character.
std::string_view utf8_prefix(std::string_view text, size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
    --bytes;
  return text.substr(0, bytes);
}

// "{stem}{word}{counter}{tail}", the stem shortened as far as the name must be to fit
// kMaxOutputNameBytes. The word, the counter and the tail stay whole, so the candidates stay
// distinct and keep their extension; only a tail too long to leave room (an extension of more
// than 200 bytes, which a copy keeps from its source) is shortened too, after the stem is gone.
std::string fitted_name(std::string_view stem, std::string_view word, std::string_view counter,
                        std::string_view tail) {
  const size_t middle = word.size() + counter.size();
  const size_t room = kMaxOutputNameBytes > middle ? kMaxOutputNameBytes - middle : 0;
  if (tail.size() > room) {
    stem = {};
    tail = utf8_prefix(tail, room);
  } else {
    stem = utf8_prefix(stem, room - tail.size());
  }
  return fmt::format("{}{}{}{}", stem, word, counter, tail);
}

// Walks "{stem}{word}{tail}", "{stem}{word} 2{tail}", ... (each fitted to the name limit) under
// the reservation lock until `claim` accepts a free candidate. `claim` returns true to take it,
// false to skip it, or an error to end the search with nothing reserved.
template <class Claim>
Result<fs::path> reserve(const fs::path& folder, std::string_view stem, std::string_view word,
                         std::string_view tail, Claim claim) {
  std::string prefix = folder_key(folder);
  Reservations& r = reservations();
  std::lock_guard guard(r.lock);
  for (uint64_t n = 1;; ++n) {
    std::string name = fitted_name(stem, word, n == 1 ? "" : fmt::format(" {}", n), tail);
    std::string key = prefix + "/" + name;
    fs::path candidate = folder / name;
    if (r.paths.contains(key) || occupied(candidate)) continue;
    Result<bool> taken = claim(candidate);
    if (!taken) return fail(std::move(taken).error());
    if (!*taken) continue;
    r.paths.insert(std::move(key));
    return candidate;
  }
}

// Makes a folder for reserve_output_dir, with its missing parents.
Result<bool> make_folder(const fs::path& candidate) {
  std::error_code ec;
  fs::path parent = candidate.parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);
  if (ec) return fail(CoreError::io(ec, FileStep::create_folder, display_name(parent)));
  if (::mkdir(candidate.c_str(), 0777) == 0) return true;
  // Something appeared there since the test: it is taken like any other occupied name.
  if (errno == EEXIST) return false;
  return fail(CoreError::last_io(FileStep::create_folder, display_name(candidate)));
}

}  // namespace

fs::path output_folder(const OutputSettings& settings, const fs::path& source) {
  auto home = home_folder();
  std::optional<fs::path> candidate;
  switch (settings.output_spot) {
    case OutputSpot::downloads:
      if (home) candidate = fs::path(*home) / "Downloads";
      break;
    case OutputSpot::desktop:
      if (home) candidate = fs::path(*home) / "Desktop";
      break;
    case OutputSpot::custom:
      candidate = settings.custom_folder;
      break;
    case OutputSpot::alongside:
      break;
  }
  if (candidate && is_folder(*candidate)) return *candidate;
  if (auto parent = path_parent(source)) return *parent;
  return ".";
}

std::string output_stem(const fs::path& source) {
  auto stem = path_stem(source);
  return stem ? lossy_utf8(*stem) : std::string("file");
}

fs::path reserve_output_path(const fs::path& folder, std::string_view stem, std::string_view suffix,
                             std::string_view extension) {
  std::string word = suffix.empty() ? std::string() : fmt::format(" {}", suffix);
  std::string tail = fmt::format(".{}", extension);
  auto path =
      reserve(folder, stem, word, tail, [](const fs::path&) -> Result<bool> { return true; });
  return *path;  // the claim never fails
}

Result<fs::path> reserve_output_dir(const fs::path& folder, std::string_view name) {
  return reserve(folder, name, "", "", make_folder);
}

fs::path output_path(const TaskContext& context, const fs::path& source, std::string_view suffix,
                     std::string_view extension) {
  return reserve_output_path(output_folder(context.settings(), source), output_stem(source), suffix,
                             extension);
}

Result<fs::path> output_dir(const TaskContext& context, const fs::path& source,
                            std::string_view suffix) {
  return reserve(output_folder(context.settings(), source), output_stem(source),
                 fmt::format(" {}", suffix), "", make_folder);
}

std::vector<fs::path> outputs_with_extension(fs::directory_iterator listing, Format format) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (; listing != fs::directory_iterator(); listing.increment(ec)) {
    if (ec) break;
    const fs::path& path = listing->path();
    if (path_extension(path) == format_extension(format)) found.push_back(path);
  }
  return found;
}

}  // namespace tovik
