// Test support: stand-ins for ffmpeg and ffprobe that record how they were called, and argument
// lists as one line.
//
// Both are small shell scripts written into a scratch folder, which then serves as the
// configured ffmpeg location. The ffmpeg stand-in answers "-encoders" with a listing of chosen
// encoder names, counts its other runs, refuses an encoder after "-c:a" or "-c:v" that is not
// listed ("Unknown encoder 'libx264'", as ffmpeg does before it opens any output), and otherwise
// writes its arguments, one a line, to "ffmpeg-args" (a descriptor of this process given for a
// source written as the file it leads to), then prints
// "ffmpeg-stdout" and "ffmpeg-stderr" and exits with "ffmpeg-exit"; the ffprobe stand-in does the
// same with "ffprobe-*" files. Not used by the engine.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "core/base/task_context.hpp"
#include "core/external/testing/folders_platform.hpp"
#include "core/media/media_container.hpp"

namespace tovik::testing {

// An argument list as one line, so that a table row can spell out a whole command.
inline std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

// Every encoder the output arguments name, as Debian's ffmpeg has them.
inline const std::vector<std::string> kFullEncoders = {
    "libx264", "libvpx-vp9", "libmp3lame", "libopus",   "libvorbis", "aac", "flac",
    "mpeg4",   "wmv2",       "wmav2",      "pcm_s16le", "pcm_s16be", "gif"};

// The sound filter that every wma and wmv output's command line ends its sound with.
inline const std::string kWmaSound =
    "aformat=sample_rates=8000|11025|12000|16000|22050|24000|32000|44100|48000:channel_layouts="
    "mono|stereo";

// What every input of an ffmpeg or ffprobe command line starts with, up to its path: the demuxers
// and protocols it may be read with, then "-i".
inline const std::string kInput =
    joined({std::begin(kMediaInputOptions), std::end(kMediaInputOptions)}) + " -i";

// The first bytes of a file that passes for a movie or sound file (an MP4's first box) where a
// stand-in reads it.
inline constexpr std::string_view kMediaBytes{
    "\0\0\0\x08"
    "ftyp",
    8};

// What every ffmpeg command line starts with.
inline const std::string kLeading =
    "-hide_banner -nostdin -loglevel error -y -progress pipe:1 -nostats";
// The filter that rounds a movie's sides down to even numbers, as H.264 needs.
inline const std::string kEven = "-vf scale='max(2,trunc(iw/2)*2)':'max(2,trunc(ih/2)*2)'";
// The usual H.264 movie with AAC sound.
inline const std::string kH264 =
    "-c:v libx264 -preset medium -crf 20 -pix_fmt yuv420p -c:a aac -b:a 160k";

// What the ffprobe stand-in prints for the usual kinds of input (set_stdout("ffprobe", ...)),
// each 10 seconds long: a movie with sound, a movie without, a song with a cover picture (which
// is no video), and sound alone.
inline constexpr std::string_view kMovieReport =
    R"({"format":{"duration":"10.0"},"streams":[
        {"codec_type":"video","codec_name":"h264","width":64,"height":48},
        {"codec_type":"audio","codec_name":"aac","sample_rate":"44100","channels":2}]})";
inline constexpr std::string_view kSilentMovieReport =
    R"({"format":{"duration":"10.0"},"streams":[
        {"codec_type":"video","codec_name":"h264","width":64,"height":48}]})";
inline constexpr std::string_view kSongReport =
    R"({"format":{"duration":"10.0"},"streams":[
        {"codec_type":"video","codec_name":"mjpeg","disposition":{"attached_pic":1}},
        {"codec_type":"audio","codec_name":"mp3"}]})";
inline constexpr std::string_view kSoundReport =
    R"({"format":{"duration":"10.0"},"streams":[{"codec_type":"audio","codec_name":"aac"}]})";

class StubPrograms {
 public:
  explicit StubPrograms(const std::vector<std::string>& encoders = kFullEncoders,
                        bool with_ffprobe = true) {
    std::string listing = "Encoders:\n V..... = Video\n A..... = Audio\n ------\n";
    for (const auto& name : encoders)
      listing += " V....D " + name + "  Some encoder\n";
    dir_.write("listing", listing);
    dir_.write("ffmpeg", script("ffmpeg", true), true);
    if (with_ffprobe) dir_.write("ffprobe", script("ffprobe", false), true);
  }

  const std::filesystem::path& folder() const { return dir_.path(); }
  const ScratchFolder& scratch() const { return dir_; }

  // What the next run of `program` ("ffmpeg" or "ffprobe") prints and how it ends.
  void set_stdout(std::string_view program, std::string_view text) const {
    dir_.write(std::string(program) + "-stdout", text);
  }
  void set_stderr(std::string_view program, std::string_view text) const {
    dir_.write(std::string(program) + "-stderr", text);
  }
  void set_exit(std::string_view program, int code) const {
    dir_.write(std::string(program) + "-exit", std::to_string(code));
  }

  // Makes the next runs of ffmpeg write a few bytes at their last argument (the output path).
  void write_output() const { dir_.write("ffmpeg-writes", ""); }

  // The arguments of the last run of `program`, nothing when it has not run.
  std::vector<std::string> args(std::string_view program) const {
    std::ifstream in(dir_.path() / (std::string(program) + "-args"));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      out.push_back(line);
    return out;
  }
  // The last ffmpeg run's own arguments as one line: without the eight leading ones and without
  // the last, the file it wrote; empty when ffmpeg has not run.
  std::string ffmpeg_command() const {
    auto all = args("ffmpeg");
    if (all.size() < 9) return "";
    return joined(std::vector<std::string>(all.begin() + 8, all.end() - 1));
  }
  // The file the last ffmpeg run wrote (its last argument).
  std::filesystem::path ffmpeg_output() const {
    auto all = args("ffmpeg");
    return all.empty() ? std::filesystem::path() : std::filesystem::path(all.back());
  }

  // How many times the encoder listing was asked for.
  size_t listings() const {
    std::ifstream in(dir_.path() / "listings");
    return static_cast<size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
  }

  // How many times ffmpeg ran for anything but the listing, refused runs included.
  size_t ffmpeg_runs() const {
    std::ifstream in(dir_.path() / "runs");
    return static_cast<size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
  }

  // A context that finds these stand-ins through the configured ffmpeg location.
  TaskContext context(std::stop_token token = {},
                      std::shared_ptr<const ProgressFn> progress = nullptr) const {
    OutputSettings settings;
    settings.ffmpeg_path = dir_.path();
    return TaskContext(std::make_shared<const OutputSettings>(settings), std::move(token),
                       std::move(progress));
  }

 private:
  std::string script(std::string_view name, bool lists_encoders) const {
    std::string d = "'" + dir_.path().string() + "'";
    std::string n(name);
    std::string s = "#!/bin/sh\nd=" + d + "\n";
    if (lists_encoders) {
      s += "if [ \"$2\" = -encoders ]; then echo >> \"$d/listings\"; cat \"$d/listing\"; exit 0; "
           "fi\n";
      s += "echo >> \"$d/runs\"\n";
      s += "tag=; case \" $* \" in *' level+info '*) tag='[fatal] ';; esac\n";
      // Like ffmpeg, it refuses an encoder it lacks (with the level tag it logs with), ("copy" is
      // none) before doing anything else.
      s += "prev=; for a; do case \"$prev\" in -c:a|-c:v) [ \"$a\" = copy ] || "
           "grep -qF -- \" $a  \" \"$d/listing\" || "
           "{ echo \"$tag\"\"Unknown encoder '$a'\" >&2; exit 1; };; esac; prev=$a; done\n";
    }
    // A source is handed over as this process's descriptor of it; it is written as the file
    // that descriptor leads to, so a row spells out the source's name.
    s += "for a; do case \"$a\" in /proc/*/fd/*/*) ;; /proc/*/fd/*) a=$(readlink -- \"$a\");; "
         "esac; printf '%s\\n' \"$a\"; done > \"$d/" +
         n + "-args\"\n";
    s += "for last; do :; done\n";
    s += "[ -f \"$d/" + n + "-writes\" ] && echo partial > \"$last\"\n";
    s += "[ -f \"$d/" + n + "-stdout\" ] && cat \"$d/" + n + "-stdout\"\n";
    s += "[ -f \"$d/" + n + "-stderr\" ] && cat \"$d/" + n + "-stderr\" >&2\n";
    s += "[ -f \"$d/" + n + "-exit\" ] && exit \"$(cat \"$d/" + n + "-exit\")\"\n";
    s += "exit 0\n";
    return s;
  }

  ScratchFolder dir_;
};

// Whether `folder` is how a result's temporary reaches ffmpeg: through this process's descriptor
// of the private folder it was created in, never by a name in the destination.
inline bool is_descriptor_folder(const std::filesystem::path& folder) {
  return folder.native().starts_with("/proc/" + std::to_string(::getpid()) + "/fd/");
}

}  // namespace tovik::testing
