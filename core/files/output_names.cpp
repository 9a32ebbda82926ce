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

std::string numbered(std::string_view base, uint64_t n) {
  return n == 1 ? std::string(base) : fmt::format("{} {}", base, n);
}

// Walks "{base}", "{base} 2", ... (each followed by `tail`) under the reservation lock until
// `claim` accepts a free candidate. `claim` returns true to take it, false to skip it, or an
// error to end the search with nothing reserved.
template <class Claim>
Result<fs::path> reserve(const fs::path& folder, std::string_view base, std::string_view tail,
                         Claim claim) {
  std::string prefix = folder_key(folder);
  Reservations& r = reservations();
  std::lock_guard guard(r.lock);
  for (uint64_t n = 1;; ++n) {
    std::string name = numbered(base, n);
    name += tail;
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
  std::string base = suffix.empty() ? std::string(stem) : fmt::format("{} {}", stem, suffix);
  std::string tail = fmt::format(".{}", extension);
  auto path = reserve(folder, base, tail, [](const fs::path&) -> Result<bool> { return true; });
  return *path;  // the claim never fails
}

Result<fs::path> reserve_output_dir(const fs::path& folder, std::string_view name) {
  return reserve(folder, name, "", [](const fs::path& candidate) -> Result<bool> {
    std::error_code ec;
    fs::path parent = candidate.parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    if (ec) return fail(CoreError::io(ec));
    if (::mkdir(candidate.c_str(), 0777) == 0) return true;
    // Something appeared there since the test: it is taken like any other occupied name.
    if (errno == EEXIST) return false;
    return fail(CoreError::last_io());
  });
}

fs::path output_path(const TaskContext& context, const fs::path& source, std::string_view suffix,
                     std::string_view extension) {
  return reserve_output_path(output_folder(context.settings(), source), output_stem(source), suffix,
                             extension);
}

Result<fs::path> output_dir(const TaskContext& context, const fs::path& source,
                            std::string_view suffix) {
  return reserve_output_dir(output_folder(context.settings(), source),
                            fmt::format("{} {}", output_stem(source), suffix));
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
