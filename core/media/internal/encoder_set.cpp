/*
 * Learns which encoders an ffmpeg program has and rewrites command lines that name one it lacks.
 * available_encoders runs the program, parses its output into a set of names and stores that set
 * by program path; listed_encoders only looks in that store. substitute_encoders takes such a set
 * and a fixed fallback table and edits the arguments in place, so a caller must get a set first.
 * The store is the only state that changes, and each access to it holds its lock.
 */
#include "core/media/internal/encoder_set.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "core/base/utf8.hpp"
#include "core/external/program_runner.hpp"
#include "core/text/white_space.hpp"

namespace tovik {

namespace {

using SV = std::string_view;

// These arrays have static storage, so the spans that encoder_fallbacks returns stay valid for the
// life of the process.
constexpr SV kX264Toolbox[] = {"-q:v", "65"};
constexpr SV kX264Mpeg4[] = {"-q:v", "3"};
constexpr SV kOpus[] = {"-strict", "-2", "-ar", "48000"};
constexpr SV kVorbis[] = {"-strict", "-2", "-ac", "2"};

constexpr EncoderFallback kFallbackX264[] = {{"h264_videotoolbox", kX264Toolbox},
                                             {"mpeg4", kX264Mpeg4}};
constexpr EncoderFallback kFallbackVp9[] = {{"libvpx", {}}};
constexpr EncoderFallback kFallbackLame[] = {{"mp3_mf", {}}};
constexpr EncoderFallback kFallbackOpus[] = {{"opus", kOpus}};
constexpr EncoderFallback kFallbackVorbis[] = {{"vorbis", kVorbis}};

struct FallbackRow {
  SV encoder;
  std::span<const EncoderFallback> fallbacks;
};

constexpr FallbackRow kFallbacks[] = {
    {"libx264", kFallbackX264}, {"libvpx-vp9", kFallbackVp9},   {"libmp3lame", kFallbackLame},
    {"libopus", kFallbackOpus}, {"libvorbis", kFallbackVorbis},
};

struct EncoderCache {
  std::mutex lock;
  // The _any variant is needed because its wait accepts a stop token.
  std::condition_variable_any changed;
  std::map<std::filesystem::path, std::shared_ptr<const EncoderSet>> sets;
  // The paths being listed now.
  std::set<std::filesystem::path> listing;
};

// Never destroyed: a worker thread may still ask for a listing while the process exits, and a
// cache torn down under it would be read after being freed.
EncoderCache& encoder_cache() {
  static EncoderCache* cache = new EncoderCache();
  return *cache;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The second white-space-separated word of `line`, if any.
std::optional<SV> second_word(SV line) {
  auto skip = [&](bool space) {
    while (!line.empty() && is_space(line.front()) == space)
      line.remove_prefix(1);
  };
  // For " V....D libx264 H.264" this drops the indent, then the flags, then the gap, which leaves
  // the name in front.
  skip(true);
  skip(false);
  skip(true);
  if (line.empty()) return std::nullopt;
  size_t end = 0;
  while (end < line.size() && !is_space(line[end]))
    ++end;
  return line.substr(0, end);
}

}  // namespace

std::span<const EncoderFallback> encoder_fallbacks(std::string_view encoder) {
  for (const auto& row : kFallbacks) {
    if (row.encoder == encoder) return row.fallbacks;
  }
  return {};
}

EncoderSet parse_encoder_listing(std::string_view listing) {
  EncoderSet set;
  bool past_rule = false;
  while (!listing.empty()) {
    size_t feed = listing.find('\n');
    SV line = listing.substr(0, feed);
    // When the last line has no newline, feed is npos and feed + 1 would wrap to 0, so the loop
    // would never end.
    listing.remove_prefix(feed == SV::npos ? listing.size() : feed + 1);
    if (!past_rule) {
      // The rule itself is not parsed as a name, and output without a rule gives an empty set.
      past_rule = trim_white_space_start(line).starts_with("------");
      continue;
    }
    if (auto name = second_word(line)) set.emplace(*name);
  }
  return set;
}

std::shared_ptr<const EncoderSet> available_encoders(const std::filesystem::path& ffmpeg,
                                                     const std::stop_token& token) {
  EncoderCache& cache = encoder_cache();
  {
    std::unique_lock hold(cache.lock);
    // Two items starting together share one listing; when the one listing is cancelled, a
    // waiter takes its place.
    const bool ready =
        cache.changed.wait(hold, token, [&] { return !cache.listing.contains(ffmpeg); });
    if (!ready) return std::make_shared<const EncoderSet>();
    if (auto it = cache.sets.find(ffmpeg); it != cache.sets.end()) return it->second;
    // Marked under the same hold of the lock as the checks above, so two threads cannot both start
    // listing one path.
    cache.listing.insert(ffmpeg);
  }
  const std::vector<std::string> args = {"-hide_banner", "-encoders"};
  auto run = capture_program(ffmpeg, args, token);
  const bool cancelled = !run && run.error().is_cancelled();
  auto set = std::make_shared<const EncoderSet>(
      run ? parse_encoder_listing(lossy_utf8(run->stdout_bytes)) : EncoderSet());
  {
    std::lock_guard hold(cache.lock);
    // The mark goes and the set arrives under one hold, so a woken waiter finds either the result
    // or, after a cancellation, a free path to list itself.
    cache.listing.erase(ffmpeg);
    if (!cancelled) cache.sets[ffmpeg] = set;
  }
  // Waiters for different paths share one condition variable, so waking just one could pick a
  // thread whose path is still being listed.
  cache.changed.notify_all();
  return set;
}

std::shared_ptr<const EncoderSet> listed_encoders(const std::filesystem::path& ffmpeg) {
  EncoderCache& cache = encoder_cache();
  std::lock_guard hold(cache.lock);
  auto it = cache.sets.find(ffmpeg);
  return it == cache.sets.end() ? nullptr : it->second;
}

void substitute_encoders(std::vector<std::string>& args, const EncoderSet& encoders) {
  if (encoders.empty()) return;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "-c:a" && args[i] != "-c:v") continue;
    // A reference into args: the assignment below changes it and the insertion may invalidate it,
    // so the loop must break without reading it again.
    const std::string& wanted = args[i + 1];
    if (encoders.contains(wanted)) continue;
    for (const EncoderFallback& fallback : encoder_fallbacks(wanted)) {
      if (!encoders.contains(fallback.name)) continue;
      args[i + 1] = std::string(fallback.name);
      args.insert(args.begin() + static_cast<std::ptrdiff_t>(i + 2), fallback.extra_args.begin(),
                  fallback.extra_args.end());
      break;
    }
  }
}

}  // namespace tovik
