#include "core/files/output_names.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include "core/base/held_folders.hpp"
#include "core/base/held_sources.hpp"
#include "core/base/paths.hpp"
#include "core/base/publishing.hpp"
#include "core/base/utf8.hpp"

namespace tovik {

namespace fs = std::filesystem;

namespace {

// How one kind of name is made: "{stem}{word}{counter}{tail}" in one folder. `next` is the first
// counter not yet looked at: every candidate below it was found taken (reserved, or on disk) by an
// earlier search, so a search starts there and reserving the same name k times costs k queries,
// not k squared. A name once found taken is not looked at again in this process, even when its
// file goes away.
struct Template {
  std::string stem;
  std::string word;
  std::string tail;
  uint64_t next = 1;
};

// The process-wide record of every name handed out, each with the template it came from (so the
// next name after one that another process took follows the same numbering). A held folder
// (held_folders.hpp) is keyed by its identity (device, inode and birth), so that whatever becomes
// of its name, its reservations stay its own. Any other folder is keyed by its absolute path with
// empty and "." components dropped, so that two spellings of one place ("out//a.png",
// "./out/a.png" and the absolute form) count as one name. Where two keys name one folder all the
// same (a file system that keeps no birth), a name handed out under both is still published
// once: publishing never replaces, and the second result takes the next name.
struct Reservations {
  std::mutex lock;
  std::unordered_map<std::string, Template*> paths;
  std::unordered_map<std::string, std::unique_ptr<Template>> templates;
  std::unordered_set<std::string> swept;  // folder keys whose stale temporaries were swept
};

Reservations& reservations() {
  static Reservations* r = new Reservations();  // never destroyed: reservations outlive all work
  return *r;
}

std::string folder_key(const fs::path& folder, const HeldFolder* held) {
  // Device and inode alone would make a new folder that took a removed one's inode inherit its
  // reservations: its birth tells them apart. Where the file system keeps none, the name is the
  // key, as for a folder not held.
  struct statx sx {};
  if (held && ::statx(held->fd(), "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 &&
      (sx.stx_mask & STATX_BTIME) != 0) {
    return fmt::format("#{}:{}:{}.{}", held->status().st_dev, held->status().st_ino,
                       sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
  }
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

// Anything at the name counts, a link whose target is missing included: writing through such a
// link would create a file somewhere else. A test that fails for any other reason counts as free.
// In a held folder the name is looked up through its descriptor.
bool occupied(const HeldFolder* held, const fs::path& folder, const std::string& name) {
  struct stat st;
  if (held) return ::fstatat(held->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  return ::lstat((folder / name).c_str(), &st) == 0;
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

// Walks the template's candidates from its first one not yet looked at, under the reservation
// lock, until `claim` accepts a free one. `claim` returns true to take it, false to skip it, or
// an error to end the search with nothing reserved.
template <class Claim>
Result<fs::path> search(Reservations& r, const fs::path& folder, const HeldFolder* held,
                        const std::string& prefix, Template& t, Claim claim) {
  // A folder being staged was made new by this process and nobody else can enter it: the names
  // handed out are all that the disk could have, and a file put there under another name still
  // never loses its place, since publishing never replaces.
  const bool staged = is_inside_staged_folder(folder);
  for (uint64_t n = t.next;; ++n) {
    std::string name = fitted_name(t.stem, t.word, n == 1 ? "" : fmt::format(" {}", n), t.tail);
    std::string key = prefix + "/" + name;
    fs::path candidate = folder / name;
    if (r.paths.contains(key) || (!staged && occupied(held, folder, name))) continue;
    Result<bool> taken = claim(held, candidate);
    if (!taken) {
      t.next = n;
      return fail(std::move(taken).error());
    }
    if (!*taken) continue;
    r.paths.emplace(std::move(key), &t);
    t.next = n + 1;
    return candidate;
  }
}

// A claim that takes any free name.
Result<bool> claim_any(const HeldFolder*, const fs::path&) {
  return true;
}

// The next name of the reservation that gave `taken`, reserved; empty when this process did not
// reserve `taken`. Publishing calls it when another process published under `taken` first.
fs::path next_after_taken(const fs::path& taken) {
  const fs::path folder = taken.parent_path();
  const std::shared_ptr<const HeldFolder> held = held_folder(folder);
  const std::string prefix = folder_key(folder, held.get());
  Reservations& r = reservations();
  std::lock_guard guard(r.lock);
  auto found = r.paths.find(prefix + "/" + taken.filename().native());
  if (found == r.paths.end()) return {};
  auto next = search(r, folder, held.get(), prefix, *found->second, claim_any);
  return *next;  // the claim never fails
}

// A folder results are written to is where a killed run may have left its temporaries: the
// first reservation there in this process sweeps them.
void sweep_once(const fs::path& folder, const std::string& prefix) {
  Reservations& r = reservations();
  {
    std::lock_guard guard(r.lock);
    if (!r.swept.insert(prefix).second) return;
  }
  sweep_stale_temporaries(folder);
}

// Reserves the first free "{stem}{word}{counter}{tail}" (each fitted to the name limit) in
// `folder` that `claim` accepts.
template <class Claim>
Result<fs::path> reserve(const fs::path& folder, std::string_view stem, std::string_view word,
                         std::string_view tail, Claim claim) {
  static std::once_flag handler_installed;
  std::call_once(handler_installed, [] { set_taken_name_handler(&next_after_taken); });
  const std::shared_ptr<const HeldFolder> held = held_folder(folder);
  const std::string prefix = folder_key(folder, held.get());
  sweep_once(folder, prefix);
  Reservations& r = reservations();
  std::lock_guard guard(r.lock);
  // No part holds a "/", so the parts joined by one name one template.
  std::string id = fmt::format("{}/{}/{}/{}", prefix, stem, word, tail);
  std::unique_ptr<Template>& t = r.templates[id];
  if (!t) {
    t = std::make_unique<Template>(
        Template{std::string(stem), std::string(word), std::string(tail), 1});
  }
  return search(r, folder, held.get(), prefix, *t, claim);
}

// Makes a folder for reserve_output_dir, with its missing parents; inside a held folder, through
// its descriptor (it exists).
Result<bool> make_folder(const HeldFolder* held, const fs::path& candidate) {
  if (held) {
    if (::mkdirat(held->fd(), candidate.filename().c_str(), 0777) == 0) return true;
    if (errno == EEXIST) return false;
    return fail(CoreError::last_io(FileStep::create_folder, display_name(candidate)));
  }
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

namespace {

// The folder the output setting names, before any look at it; nothing for beside the source.
std::optional<fs::path> chosen_folder(const OutputSettings& settings) {
  auto home = home_folder();
  switch (settings.output_spot) {
    case OutputSpot::downloads:
      if (home) return fs::path(*home) / "Downloads";
      break;
    case OutputSpot::desktop:
      if (home) return fs::path(*home) / "Desktop";
      break;
    case OutputSpot::custom:
      return settings.custom_folder;
    case OutputSpot::alongside:
      break;
  }
  return std::nullopt;
}

}  // namespace

fs::path output_folder(const OutputSettings& settings, const fs::path& source) {
  const std::optional<fs::path> candidate = chosen_folder(settings);
  if (candidate && !candidate->empty()) {
    // A chosen folder the work holds is what its hold found; one it does not is looked at now.
    if (std::optional<HeldFolderState> held = held_folder_state(*candidate)) {
      if (held->folder) return *candidate;
    } else if (is_folder(*candidate)) {
      return *candidate;
    }
  }
  return source_folder(source);
}

std::vector<fs::path> chosen_output_folders(const OutputSettings& settings) {
  std::optional<fs::path> chosen = chosen_folder(settings);
  // An empty custom folder names none (not the current folder).
  if (!chosen || chosen->empty()) return {};
  return {std::move(*chosen)};
}

std::string output_stem(const fs::path& source) {
  auto stem = path_stem(source);
  return stem ? lossy_utf8(*stem) : std::string("file");
}

fs::path reserve_output_path(const fs::path& folder, std::string_view stem, std::string_view suffix,
                             std::string_view extension) {
  std::string word = suffix.empty() ? std::string() : fmt::format(" {}", suffix);
  std::string tail = fmt::format(".{}", extension);
  auto path = reserve(folder, stem, word, tail, claim_any);
  return *path;  // the claim never fails
}

Result<fs::path> reserve_output_dir(const fs::path& folder, std::string_view name) {
  return reserve(folder, name, "", "", make_folder);
}

fs::path output_path(const TaskContext& context, const fs::path& source, std::string_view suffix,
                     std::string_view extension) {
  fs::path path = reserve_output_path(output_folder(context.settings(), source),
                                      output_stem(source), suffix, extension);
  limit_to_sources(path, std::span(&source, 1));
  return path;
}

void limit_to_sources(const fs::path& reserved, std::span<const fs::path> sources) {
  for (const fs::path& source : sources)
    limit_result_to_source(reserved, source);
}

Result<fs::path> output_dir(const TaskContext& context, const fs::path& source,
                            std::string_view suffix) {
  return reserve(output_folder(context.settings(), source), output_stem(source),
                 fmt::format(" {}", suffix), "", make_folder);
}

Result<StagedFolder> staged_output_dir(const TaskContext& context, const fs::path& source,
                                       std::string_view suffix) {
  const fs::path folder = output_folder(context.settings(), source);
  // A held folder exists, and is reached only through its descriptor.
  if (!folder.empty() && !held_folder_state(folder)) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(CoreError::io(ec, FileStep::create_folder, display_name(folder)));
  }
  auto path = reserve(folder, output_stem(source), fmt::format(" {}", suffix), "", claim_any);
  limit_to_sources(*path, std::span(&source, 1));
  return StagedFolder::create(std::move(*path));  // the claim never fails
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
