// Which encoders the installed ffmpeg offers, and the stand-ins used when it lacks one.
//
// Debian's ffmpeg has every encoder the output arguments name, but builds elsewhere may lack
// libx264, libvpx-vp9, libmp3lame, libopus or libvorbis. Just before a command line runs, each
// encoder that the program lacks is replaced by the first of its fallbacks that it has, together
// with the extra options that fallback needs.
//
// The listing of a program's encoders is asked of it once per program path and process (callers
// that ask while it runs wait for that one listing) and kept in one process-wide cache behind one
// lock, which is never held while ffmpeg runs. Everything here is safe on any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

using EncoderSet = std::set<std::string, std::less<>>;

// One stand-in for a missing encoder, and the options inserted right after its name.
struct EncoderFallback {
  std::string_view name;
  std::span<const std::string_view> extra_args;
};

// The stand-ins for `encoder`, in the order they are tried; none for most encoders.
std::span<const EncoderFallback> encoder_fallbacks(std::string_view encoder);

// The encoders offered by the ffmpeg program at `ffmpeg` ("ffmpeg -hide_banner -encoders"). The
// first call for a path runs the program; calls made meanwhile wait for it, later ones are
// answered from the cache. A listing that cannot be had gives the empty set, which is cached too,
// so that nothing is ever substituted for that program. A listing cut short by `token` is not
// cached (another caller then lists again); a wait cut short by it gives the empty set. Never
// fails.
std::shared_ptr<const EncoderSet> available_encoders(const std::filesystem::path& ffmpeg,
                                                     const std::stop_token& token = {});

// The cached encoders of `ffmpeg`, or null when it has not been listed yet. Runs nothing.
std::shared_ptr<const EncoderSet> listed_encoders(const std::filesystem::path& ffmpeg);

// The encoder names of a listing: every line after the "------" rule, second word.
EncoderSet parse_encoder_listing(std::string_view listing);

// Replaces, in `args`, each encoder named after "-c:a" or "-c:v" that `encoders` lacks by its
// first fallback that `encoders` has, inserting that fallback's extra options after it. With an
// empty set nothing changes.
void substitute_encoders(std::vector<std::string>& args, const EncoderSet& encoders);

}  // namespace tovik
