#include "core/picture/internal/svg_links.hpp"

#include <deque>
#include <set>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "core/base/held_sources.hpp"
#include "core/base/input_file.hpp"
#include "core/picture/internal/svg_cost.hpp"

namespace tovik::picture_internal {

namespace {

// How deep the files that linked files link to are followed.
constexpr int kLinkDepth = 4;

// White space as CSS counts it, form feed included.
bool css_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

bool alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::optional<std::string> linked_file_name(std::string_view written) {
  std::string value = decode_xml_references(written);
  size_t first = 0, last = value.size();
  while (first < last && css_blank(value[first]))
    ++first;
  while (last > first && css_blank(value[last - 1]))
    --last;
  value = value.substr(first, last - first);
  value = value.substr(0, value.find('#'));
  value = value.substr(0, value.find('?'));
  if (value.empty()) return std::nullopt;
  // Another scheme (file: included) names nothing inside the drawing's folder as the renderer
  // sees it, which is the private copy's; neither does an absolute name.
  size_t scheme = 0;
  if (alpha(value[0])) {
    auto scheme_char = [](char c) {
      return alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    };
    while (scheme < value.size() && scheme_char(value[scheme]))
      ++scheme;
    if (scheme < value.size() && value[scheme] == ':') return std::nullopt;
  }
  // A backslash written is a slash; one escaped stays what it is.
  for (char& c : value)
    c = c == '\\' ? '/' : c;
  const std::string name = percent_decoded(value);
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  return name;
}

namespace {

// The text after `at` up to the quote that opens it, or nothing when no quote opens it.
std::optional<std::string_view> quoted(std::string_view text, size_t at) {
  if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return std::nullopt;
  const size_t close = text.find(text[at], at + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return text.substr(at + 1, close - at - 1);
}

size_t skip_blank(std::string_view text, size_t at) {
  while (at < text.size() && css_blank(text[at]))
    ++at;
  return at;
}

// Copies the open file to a new file at `to`: its size in bytes, nothing when the copy could not
// be made there (the reference is then not drawn), Cancelled when `stop` fires.
Result<std::optional<uint64_t>> copy_file(InputFile& from, const std::filesystem::path& to,
                                          uint64_t most, std::string* text,
                                          const std::stop_token& stop) {
  std::error_code ec;
  std::filesystem::create_directories(to.parent_path(), ec);
  if (ec) return std::optional<uint64_t>();
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::optional<uint64_t>();
  std::vector<char> block(size_t{1} << 20);
  uint64_t copied = 0;
  Result<std::optional<uint64_t>> out = std::optional<uint64_t>();
  for (;;) {
    if (stop.stop_requested()) {
      out = fail(CoreError::cancelled());
      break;
    }
    Result<size_t> got = from.read_some(block.data(), block.size());
    // A file that cannot be read, or grew past what may be linked, is left out.
    if (!got || copied + *got > most) break;
    if (*got == 0) {
      out = std::optional<uint64_t>(copied);
      break;
    }
    if (text) text->append(block.data(), *got);
    size_t at = 0;
    while (at < *got) {
      const ssize_t n = ::write(fd, block.data() + at, *got - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    if (at < *got) {
      out = fail(CoreError::last_io(FileStep::write, to.filename().string()));
      break;
    }
    copied += *got;
  }
  ::close(fd);
  if (!out || !*out) std::filesystem::remove(to, ec);
  return out;
}

bool follows_links(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  for (char& c : extension)
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension == ".svg" || extension == ".css" || extension == ".xml";
}

// Whether a name relative to the drawing's folder passes through a hidden file or folder (one whose
// name starts with a dot): keys, settings and histories live there, and no drawing of the folder
// may draw them, whatever it names them by.
bool hidden(const std::filesystem::path& relative) {
  for (const std::filesystem::path& part : relative) {
    if (part.native().starts_with('.') && part != "..") return true;
  }
  return false;
}

}  // namespace

bool reads_as_xml(std::string_view text) {
  // A document in another encoding is the parser's to read, and the scans' to judge or refuse.
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") ||
      text.starts_with(std::string_view("\0", 1)) || text.starts_with(std::string_view("<\0", 2)) ||
      text.starts_with("\x4C\x6F\xA7\x94")) {
    return true;
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '<';
}

std::vector<std::string> linked_names(std::string_view text) {
  std::vector<std::string> names;
  auto take = [&](std::string_view written) {
    if (std::optional<std::string> name = linked_file_name(written))
      names.push_back(std::move(*name));
  };
  for (size_t at = text.find("href"); at != std::string_view::npos;
       at = text.find("href", at + 4)) {
    if (at > 0 && name_char(text[at - 1])) continue;
    size_t i = skip_blank(text, at + 4);
    if (i >= text.size() || text[i] != '=') continue;
    if (std::optional<std::string_view> value = quoted(text, skip_blank(text, i + 1))) take(*value);
  }
  for (size_t at = text.find("url("); at != std::string_view::npos;
       at = text.find("url(", at + 4)) {
    const size_t i = skip_blank(text, at + 4);
    if (std::optional<std::string_view> value = quoted(text, i)) {
      take(*value);
    } else if (const size_t close = text.find(')', i); close != std::string_view::npos) {
      take(text.substr(i, close - i));
    }
  }
  for (size_t at = text.find("@import"); at != std::string_view::npos;
       at = text.find("@import", at + 7)) {
    if (std::optional<std::string_view> value = quoted(text, skip_blank(text, at + 7))) {
      take(*value);
    }
  }
  return names;
}

Result<std::optional<StagedLinks>> stage_linked_files(std::string_view text,
                                                      const std::filesystem::path& svg,
                                                      const std::stop_token& stop) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root = fs::absolute(svg, ec).parent_path().lexically_normal();
  if (ec || root.empty()) return std::optional<StagedLinks>();
  const fs::path real_root = fs::canonical(root, ec);
  if (ec) return std::optional<StagedLinks>();
  const std::string inside = real_root.native() == "/" ? "/" : real_root.native() + "/";

  std::optional<StagedLinks> staged;
  std::set<fs::path> taken;
  uint64_t bytes = 0;
  // Each text to read references from: the folder its references are relative to, its depth.
  struct Source {
    fs::path folder;
    std::string_view text;
    int depth;
  };
  std::deque<std::string> texts;
  std::vector<Source> sources{{root, text, 0}};
  for (size_t s = 0; s < sources.size(); ++s) {
    const Source source = sources[s];
    for (const std::string& name : linked_names(source.text)) {
      if (taken.size() >= kMostLinkedFiles) return staged;
      const fs::path target = (source.folder / name).lexically_normal();
      const fs::path place = target.lexically_relative(root);
      if (place.empty() || *place.begin() == ".." || place == "." || hidden(place) ||
          taken.contains(place)) {
        continue;
      }
      // A link is judged by where it ends as well as by its own name: by where the file found
      // lies, and that file is the one read, whatever becomes of the name meanwhile.
      Result<HeldFile> found = HeldFile::find(target);
      if (!found) continue;
      const fs::path real = found->location();
      if (!real.native().starts_with(inside) || hidden(real.lexically_relative(real_root))) {
        continue;
      }
      Result<InputFile> file = InputFile::open_held(*found, target);
      if (!file || file->size() > kLinkedBytes - bytes) continue;
      // The renderer may draw it into the results: they are no more readable than it is.
      count_among_sources(svg, file->mode());
      if (!staged) {
        Result<PrivateFolder> folder = PrivateFolder::create();
        if (!folder) return fail(std::move(folder.error()));
        fs::path base = folder->path() / svg.filename();
        staged.emplace(StagedLinks{std::move(*folder), std::move(base), {}, {}});
      }
      const bool follow = source.depth < kLinkDepth && follows_links(target);
      std::string linked_text;
      Result<std::optional<uint64_t>> copied =
          copy_file(*file, staged->folder.path() / place, kLinkedBytes - bytes, &linked_text, stop);
      if (!copied) return fail(std::move(copied.error()));
      if (!*copied) continue;
      bytes += **copied;
      taken.insert(place);
      std::string_view kept;
      if (reads_as_xml(linked_text)) {
        staged->drawings.push_back({std::move(linked_text), place.generic_string()});
        kept = staged->drawings.back().text;
      } else if (linked_text.find("url(") != std::string::npos) {
        kept = staged->sheets.emplace_back(std::move(linked_text));
      } else if (follow) {
        kept = texts.emplace_back(std::move(linked_text));
      }
      if (follow) sources.push_back({target.parent_path(), kept, source.depth + 1});
    }
  }
  return staged;
}

}  // namespace tovik::picture_internal
