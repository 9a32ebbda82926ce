#include "core/base/paths.hpp"

#include <cstdint>
#include <vector>

namespace tovik {

namespace {

enum class Part { Root, Current, Parent, Normal };

struct Component {
  Part part;
  std::string_view text;
};

std::vector<Component> components(std::string_view s) {
  std::vector<Component> out;
  size_t i = 0;
  if (!s.empty() && s[0] == '/') {
    out.push_back({Part::Root, s.substr(0, 1)});
    i = 1;
  }
  while (i < s.size()) {
    size_t end = s.find('/', i);
    if (end == std::string_view::npos) end = s.size();
    std::string_view piece = s.substr(i, end - i);
    if (piece.empty()) {
      // Repeated separators add nothing.
    } else if (piece == ".") {
      if (out.empty()) out.push_back({Part::Current, piece});
    } else if (piece == "..") {
      out.push_back({Part::Parent, piece});
    } else {
      out.push_back({Part::Normal, piece});
    }
    i = end + 1;
  }
  return out;
}

struct NameSplit {
  std::optional<std::string_view> stem;
  std::optional<std::string_view> extension;
};

NameSplit split_name(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
size_t valid_sequence_length(std::string_view s, size_t* invalid_length) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  size_t need = 0;
  uint8_t lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    *invalid_length = 1;
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    bool ok = k < s.size() && byte(k) >= (k == 1 ? lo : 0x80) && byte(k) <= (k == 1 ? hi : 0xBF);
    if (!ok) {
      *invalid_length = k;
      return 0;
    }
  }
  return need + 1;
}

}  // namespace

std::optional<std::string> path_file_name(const std::filesystem::path& path) {
  auto parts = components(path.native());
  if (parts.empty() || parts.back().part != Part::Normal) return std::nullopt;
  return std::string(parts.back().text);
}

std::optional<std::string> path_stem(const std::filesystem::path& path) {
  auto name = path_file_name(path);
  if (!name) return std::nullopt;
  return std::string(*split_name(*name).stem);
}

std::optional<std::string> path_extension(const std::filesystem::path& path) {
  auto name = path_file_name(path);
  if (!name) return std::nullopt;
  auto ext = split_name(*name).extension;
  if (!ext) return std::nullopt;
  return std::string(*ext);
}

std::optional<std::filesystem::path> path_parent(const std::filesystem::path& path) {
  std::string_view s = path.native();
  auto parts = components(s);
  if (parts.empty() || parts.back().part == Part::Root) return std::nullopt;
  if (parts.size() == 1) return std::filesystem::path();
  const Component& before = parts[parts.size() - 2];
  size_t end = static_cast<size_t>(before.text.data() - s.data()) + before.text.size();
  return std::filesystem::path(std::string(s.substr(0, end)));
}

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    size_t bad = 0;
    size_t n = valid_sequence_length(bytes.substr(i), &bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t bad = 0;
    size_t n = valid_sequence_length(bytes.substr(i), &bad);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += bad;
    }
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

std::string display_name(const std::filesystem::path& path) {
  if (auto name = path_file_name(path)) return lossy_utf8(*name);
  return path_text(path);
}

}  // namespace tovik
