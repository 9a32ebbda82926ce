// End-to-end scenarios: tovik-headless driven through its standard input with real engines on
// tiny files, every answer and event read back from its standard output.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "app/jobs/testing/job_list_replica.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Runs `argv` with standard input, output and error on the given files; gives the exit status.
int run(const std::vector<std::string>& argv, const fs::path& in, const fs::path& out,
        const fs::path& err = "/dev/null", rusage* usage = nullptr) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int input = ::open(in.c_str(), O_RDONLY);
    const int output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int error = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (input < 0 || output < 0 || error < 0) ::_exit(126);
    ::dup2(input, 0);
    ::dup2(output, 1);
    ::dup2(error, 2);
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage ignored{};
  ::wait4(pid, &status, 0, usage ? usage : &ignored);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A gray PNG of side x side, all black, made a row at a time so that no picture-sized buffer is
// needed: a few hundred kilobytes for a picture of hundreds of megabytes.
std::string gray_png(uint32_t side) {
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  auto chunk = [&](std::string_view type, const std::string& data) {
    const std::string body = std::string(type) + data;
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
  };
  z_stream z{};
  deflateInit(&z, 1);
  std::vector<Bytef> row(size_t{side} + 1, 0), piece(1 << 16);
  std::string packed;
  for (uint32_t y = 0; y <= side; ++y) {
    const bool last = y == side;
    z.next_in = row.data();
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      z.next_out = piece.data();
      z.avail_out = static_cast<uInt>(piece.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      packed.append(reinterpret_cast<const char*>(piece.data()), piece.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return "\x89PNG\r\n\x1A\n" + chunk("IHDR", be32(side) + be32(side) + std::string{8, 0, 0, 0, 0}) +
         chunk("IDAT", packed) + chunk("IEND", "");
}

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_ / "conf");
    fs::create_directories(folder_ / "home");
  }

  fs::path make(const std::string& name, const std::vector<std::string>& ffmpeg_args) {
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), ffmpeg_args.begin(), ffmpeg_args.end());
    argv.push_back((folder_ / name).string());
    EXPECT_EQ(run(argv, "/dev/null", folder_ / "ffmpeg.out"), 0) << name;
    return folder_ / name;
  }
  fs::path write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name, std::ios::binary) << text;
    return folder_ / name;
  }

  // Feeds the lines (and a final quit) and gives every output line, parsed.
  // `usage` receives what the program used: its peak resident size and processor time.
  std::vector<Json> session(const std::vector<std::string>& lines, rusage* usage = nullptr) {
    std::string input;
    for (const auto& line : lines)
      input += line + "\n";
    input += "{\"ctl\":\"quit\"}\n";
    write("in.jsonl", input);
    const int status = run({TOVIK_HEADLESS_PROGRAM, "--config-dir", (folder_ / "conf").string(),
                            "--home", (folder_ / "home").string()},
                           folder_ / "in.jsonl", folder_ / "out.jsonl", "/dev/null", usage);
    EXPECT_EQ(status, 0);
    std::vector<Json> out;
    std::ifstream in(folder_ / "out.jsonl");
    for (std::string line; std::getline(in, line);)
      out.push_back(Json::parse(line));
    return out;
  }
  static const Json* answer(const std::vector<Json>& out, int id) {
    for (const auto& line : out) {
      if (line.contains("id") && line["id"] == id) return &line;
    }
    return nullptr;
  }
  static std::string command(int id, const std::string& name, const Json& args) {
    return Json{{"id", id}, {"cmd", name}, {"args", args}}.dump();
  }
  // Starts one job a request (a command and its arguments, with ids from 1), waits until all
  // have ended and gives each job's one item, in the order of the requests.
  std::vector<Json> job_items(const std::vector<std::pair<std::string, Json>>& requests) {
    std::vector<std::string> lines;
    int id = 0;
    for (const auto& [name, args] : requests)
      lines.push_back(command(++id, name, args));
    lines.push_back(R"({"ctl":"wait_idle"})");
    lines.push_back(command(++id, "jobs", Json::object()));
    auto out = session(lines);
    const Json* listed = answer(out, id);
    std::vector<Json> items(requests.size());
    for (int i = 1; i < id && listed != nullptr; ++i) {
      const Json* started = answer(out, i);
      if (started == nullptr || !started->contains("result")) continue;
      for (const auto& job : (*listed)["result"]) {
        if (job["id"] == (*started)["result"]) items[i - 1] = job["items"][0];
      }
    }
    return items;
  }
  std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // What ffprobe says of the first stream of `kind` ("a" or "v"): the values of `entries`
  // ("codec_name,channels"), joined by commas.
  std::string probe(const fs::path& file, const std::string& kind, const std::string& entries) {
    run({"ffprobe", "-v", "error", "-select_streams", kind + ":0", "-show_entries",
         "stream=" + entries, "-of", "csv=p=0", file.string()},
        "/dev/null", folder_ / "probe.out");
    std::string text = read(folder_ / "probe.out");
    while (!text.empty() && (text.back() == '\n' || text.back() == ','))
      text.pop_back();
    return text;
  }
  // The RMS level in dB of each channel of `length` seconds of `file` from `start`, as ffmpeg's
  // astats measures it from the decoded sound.
  std::vector<double> channel_levels(const fs::path& file, double start, double length) {
    run({"ffmpeg", "-hide_banner", "-nostdin", "-ss", std::to_string(start), "-t",
         std::to_string(length), "-i", file.string(), "-af",
         "astats=measure_overall=none:measure_perchannel=RMS_level", "-f", "null", "-"},
        "/dev/null", "/dev/null", folder_ / "levels.err");
    std::vector<double> levels;
    const std::string text = read(folder_ / "levels.err");
    constexpr std::string_view kKey = "RMS level dB: ";
    for (size_t at = text.find(kKey); at != std::string::npos; at = text.find(kKey, at + 1))
      levels.push_back(std::stod(text.substr(at + kKey.size())));
    return levels;
  }

  // The list a page that took every "jobs" event holds after the last one.
  static Json last_jobs(const std::vector<Json>& out) {
    testing::JobListReplica page;
    for (const auto& line : out) {
      if (line.value("event", "") == "jobs") page.apply(line["payload"].dump());
    }
    return page.list().value_or(Json());
  }

  // The first item of the job with that id in a job list.
  static Json item_of(const Json& jobs, int id) {
    for (const auto& job : jobs) {
      if (job["id"] == id) return job["items"][0];
    }
    return Json();
  }
  // Every item of the job with that id in a job list.
  static Json item_of_job(const Json& jobs, int id) {
    for (const auto& job : jobs) {
      if (job["id"] == id) return job["items"];
    }
    return Json::array();
  }
  // ffprobe's "width,height" of the first picture stream, as the file itself says.
  std::string picture_size(const fs::path& file) {
    run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
         "-of", "csv=p=0", file.string()},
        "/dev/null", folder_ / "ffprobe.out");
    std::ifstream in(folder_ / "ffprobe.out");
    std::string line;
    std::getline(in, line);
    return line;
  }

  testing::ScratchFolder scratch_;
  fs::path folder_ = scratch_.path();
};

TEST_F(HeadlessTest, ConvertsFilesOfEachFamilyAndRunsTools) {
  const fs::path png = make("a.png", {"-f", "lavfi", "-i", "color=red:s=40x30", "-frames:v", "1"});
  const fs::path wav = make("b.wav", {"-f", "lavfi", "-i", "sine=d=0.3"});
  const fs::path mp4 =
      make("c.mp4", {"-f", "lavfi", "-i", "testsrc=d=0.3:s=64x48", "-pix_fmt", "yuv420p"});
  const fs::path md = write("d.md", "# Title\n\nSome *text*.\n");
  const fs::path srt = write("e.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n");
  auto out = session({
      command(1, "convert", {{"files", {png.string()}}, {"target", "webp"}}),
      command(2, "convert", {{"files", {wav.string()}}, {"target", "mp3"}}),
      command(3, "convert", {{"files", {mp4.string()}}, {"target", "gif"}}),
      command(4, "convert", {{"files", {md.string()}}, {"target", "html"}}),
      command(5, "convert", {{"files", {srt.string()}}, {"target", "vtt"}}),
      command(6, "run_tool",
              {{"request",
                {{"tool", "rotate"}, {"files", {png.string()}}, {"turn", {{"quarterTurns", 1}}}}}}),
      command(7, "action", {{"id", "checksum"}, {"files", {md.string()}}}),
      command(8, "run_tool", {{"request", {{"tool", "splitPdf"}}}}),
      R"({"ctl":"wait_idle"})",
      command(9, "jobs", Json::object()),
      R"({"ctl":"clipboard"})",
  });
  for (int id = 1; id <= 6; ++id) {
    const Json* a = answer(out, id);
    ASSERT_NE(a, nullptr) << id;
    EXPECT_EQ((*a)["ok"], true) << a->dump();
  }
  EXPECT_EQ((*answer(out, 7))["result"], nullptr);
  EXPECT_EQ((*answer(out, 8))["ok"], false);
  const Json& jobs = (*answer(out, 9))["result"];
  ASSERT_EQ(jobs.size(), 7u) << jobs.dump();
  for (const auto& job : jobs) {
    for (const auto& item : job["items"]) {
      EXPECT_EQ(item["status"], "done") << item.dump();
      for (const auto& output : item["outputs"]) {
        EXPECT_TRUE(fs::exists(output.get<std::string>())) << output;
      }
    }
  }
  EXPECT_EQ(last_jobs(out), jobs);
  const Json& clipboard = out.back();
  EXPECT_EQ(clipboard["ctl"], "clipboard");
  EXPECT_EQ(clipboard["text"], jobs[0]["items"][0]["text"]) << clipboard.dump();
  EXPECT_EQ(clipboard["text"].get<std::string>().find("  d.md"), 64u);
}

TEST_F(HeadlessTest, CancelsAMediaJob) {
  const fs::path mp4 =
      make("long.mp4", {"-f", "lavfi", "-i", "testsrc=d=20:s=160x120", "-pix_fmt", "yuv420p"});
  auto out = session({
      command(1, "convert", {{"files", {mp4.string()}}, {"target", "webm"}}),
      command(2, "cancel", {{"id", 1}}),
      R"({"ctl":"wait_idle"})",
      command(3, "jobs", Json::object()),
  });
  EXPECT_EQ((*answer(out, 1))["result"], 1);
  EXPECT_EQ((*answer(out, 2))["result"], nullptr);
  const Json& jobs = (*answer(out, 3))["result"];
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["items"][0]["status"], "cancelled") << jobs.dump();
  EXPECT_FALSE(fs::exists(folder_ / "long.webm"));
}

// A conversion whose job the list's bound pushed out is still ended by the quit: the session ends
// after a small part of the conversion's work and leaves no part of its output behind, where a
// quit that missed it would wait for the whole file to be written.
TEST_F(HeadlessTest, AQuitEndsAConversionPushedOutOfTheList) {
  const fs::path mp4 =
      make("long.mp4", {"-f", "lavfi", "-i", "testsrc=s=96x72:r=10:d=600", "-c:v", "mpeg4"});
  const fs::path txt = write("small.txt", "x");
  std::vector<std::string> lines{
      command(1, "convert", {{"files", {mp4.string()}}, {"target", "webm"}})};
  for (int id = 2; id <= 61; ++id)
    lines.push_back(command(id, "action", {{"id", "checksum"}, {"files", {txt.string()}}}));
  lines.push_back(command(62, "jobs", Json::object()));
  rusage usage{};
  auto out = session(lines, &usage);
  const Json& jobs = (*answer(out, 62))["result"];
  ASSERT_EQ(jobs.size(), 60u);
  EXPECT_EQ(jobs.back()["id"], 2);
  // Writing the whole file costs the encoder over ten seconds of processor time.
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  EXPECT_LT(cpu, 4.0);
  for (const auto& entry : fs::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "long.mp4" || !name.starts_with("long")) << name;
  }
}

// Files made to cost far more than their size, given to the commands as a user would: each is
// answered with one sentence naming it, or read quickly, with the program's memory and processor
// time bounded and nothing half-made left behind.
TEST_F(HeadlessTest, HostileFilesStayBoundedThroughTheCommands) {
  // Nesting hidden from a scan that takes every "<" for a tag.
  std::string deep;
  for (int i = 0; i < 150000; ++i)
    deep += "<div title=\"</div>\">";
  const fs::path html = write("deep.html", deep + "deep");
  // One gray picture wider than WebP holds, in a small file.
  const fs::path png = write("wide.png", gray_png(20000));
  std::string blurs =
      "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'><filter "
      "id='f'>";
  for (int i = 0; i < 200; ++i)
    blurs += "<feGaussianBlur stdDeviation='1000'/>";
  const fs::path blurred =
      write("blur.svg", blurs + "</filter><rect width='100' height='100' filter='url(#f)'/></svg>");
  ASSERT_EQ(::mkfifo((folder_ / "pipe.png").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((folder_ / "pipe.mp4").c_str(), 0600), 0);
  const fs::path linking =
      write("link.svg",
            "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><image href='pipe.png' "
            "width='10' height='10'/></svg>");
  const fs::path pipe = folder_ / "pipe.mp4";
  rusage usage{};
  auto out = session(
      {
          command(1, "convert", {{"files", {html.string()}}, {"target", "txt"}}),
          command(2, "convert", {{"files", {png.string()}}, {"target", "webp"}}),
          command(3, "convert", {{"files", {blurred.string()}}, {"target", "png"}}),
          command(4, "convert", {{"files", {pipe.string()}}, {"target", "webm"}}),
          command(5, "preview", {{"path", blurred.string()}, {"max", 120}}),
          command(6, "preview", {{"path", linking.string()}, {"max", 120}}),
          command(7, "inspect", {{"path", pipe.string()}}),
          R"({"ctl":"wait_idle"})",
          command(8, "jobs", Json::object()),
      },
      &usage);
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("peak %ld MiB, %.1f s of processor time\n", usage.ru_maxrss / 1024, cpu);
  // The program under the sanitizers holds about 150 MiB of its own; the picture alone would
  // take 400 MiB and its colour copy 1.2 GiB more, the blurs minutes.
  EXPECT_LT(usage.ru_maxrss, 640L * 1024);
  EXPECT_LT(cpu, 60.0);

  const Json& jobs = (*answer(out, 8))["result"];
  ASSERT_EQ(jobs.size(), 4u) << jobs.dump();
  const Json html_item = item_of(jobs, 1);
  EXPECT_EQ(html_item["status"], "done") << html_item.dump();
  EXPECT_TRUE(fs::exists(folder_ / "deep.txt"));
  const struct {
    int id;
    std::string error;
  } failures[] = {
      {2, "wide.png is too large for WebP, which holds at most 16,383 pixels a side."},
      {3, "Couldn't read the SVG: its filters would take too long to draw."},
      {4, "Couldn't read pipe.mp4: "},
  };
  for (const auto& f : failures) {
    const Json item = item_of(jobs, f.id);
    EXPECT_EQ(item["status"], "failed") << item.dump();
    // A named pipe's sentence ends in the system's words.
    EXPECT_EQ(item.value("error", "").rfind(f.error, 0), 0u) << item.dump();
  }
  EXPECT_EQ((*answer(out, 5))["error"],
            "Couldn't read the SVG: its filters would take too long to draw.");
  EXPECT_EQ((*answer(out, 6))["result"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  // Inspecting answers at once, with what it can tell without the programs.
  EXPECT_EQ((*answer(out, 7))["result"]["duration"], nullptr) << answer(out, 7)->dump();
  for (const auto& entry : fs::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.starts_with(".")) << name;
    EXPECT_NE(name, "wide.webp");
    EXPECT_NE(name, "blur.png");
    EXPECT_NE(name, "pipe.webm");
  }
}

TEST_F(HeadlessTest, SettingsInspectPreviewsAndErrors) {
  const fs::path png =
      make("p.png", {"-f", "lavfi", "-i", "color=blue:s=400x300", "-frames:v", "1"});
  const fs::path mp4 =
      make("m.mp4", {"-f", "lavfi", "-i", "testsrc=d=1:s=320x240", "-pix_fmt", "yuv420p"});
  auto out = session({
      command(1, "get_settings", Json::object()),
      command(2, "set_settings", {{"settings", {{"quality", 70}}}}),
      command(3, "inspect", {{"path", png.string()}}),
      command(4, "inspect", {{"path", mp4.string()}}),
      command(5, "preview", {{"path", png.string()}, {"max", 120}}),
      command(6, "video_frame", {{"path", mp4.string()}, {"at", 0.5}, {"width", 100}}),
      command(7, "Jobs", Json::object()),
      command(8, "convert", {{"target", "png"}}),
      command(9, "pdf_pages", {{"path", png.string()}}),
      R"({"ctl":"wait_idle"})",
      "not json",
  });
  EXPECT_EQ((*answer(out, 1))["result"]["quality"], 85);
  EXPECT_EQ((*answer(out, 2))["result"]["quality"], 70);
  bool settings_event = false;
  for (const auto& line : out)
    settings_event |= line.value("event", "") == "settings";
  EXPECT_TRUE(settings_event);
  EXPECT_TRUE(fs::exists(folder_ / "conf" / "settings.json"));

  const Json& picture = (*answer(out, 3))["result"];
  EXPECT_EQ(picture["width"], 400);
  EXPECT_EQ(picture["family"], "picture");
  const Json& movie = (*answer(out, 4))["result"];
  EXPECT_EQ(movie["width"], 320);
  EXPECT_GT(movie["duration"].get<double>(), 0.9);
  EXPECT_FALSE(movie["details"].empty());

  EXPECT_EQ((*answer(out, 5))["result"].get<std::string>().rfind("data:image/jpeg;base64,", 0), 0u);
  EXPECT_EQ((*answer(out, 6))["result"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  EXPECT_EQ(*answer(out, 7), (Json{{"id", 7}, {"ok", false}, {"error", "Command Jobs not found"}}));
  EXPECT_EQ((*answer(out, 8))["error"],
            "invalid args `files` for command `convert`: command convert missing required key "
            "files");
  EXPECT_EQ((*answer(out, 9))["ok"], false);
  EXPECT_EQ(out.back()["ok"], false);
}

// A text playlist named as a movie, listing a sound file beside it, another by a file: address
// and a named pipe, as another user could leave one in a shared folder: inspected, it is a movie
// of unknown length, answered at once; converted, it is no media and nothing is written;
// previewed, ffmpeg's refusal. Nothing it lists is read, and the pipe holds nothing up.
TEST_F(HeadlessTest, APlaylistNamedAsAMovieIsRefusedWithoutReadingWhatItLists) {
  make("tag.mp3", {"-f", "lavfi", "-i", "sine=d=1"});
  const fs::path secret = make("private.mp3", {"-f", "lavfi", "-i", "sine=d=1"});
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0600), 0);
  fs::create_directories(folder_ / "sub");
  const fs::path playlist = write("sub/abs.mp4",
                                  "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1,\n../pipe\n"
                                  "#EXTINF:1,\n../tag.mp3\n#EXTINF:1,\nfile://" +
                                      secret.string() + "\n#EXT-X-ENDLIST\n");
  auto out = session({
      command(1, "inspect", {{"path", playlist.string()}}),
      command(2, "convert", {{"files", {playlist.string()}}, {"target", "wav"}}),
      command(3, "video_frame", {{"path", playlist.string()}, {"at", 0}, {"width", 100}}),
      R"({"ctl":"wait_idle"})",
      command(4, "jobs", Json::object()),
  });
  const Json& info = (*answer(out, 1))["result"];
  EXPECT_EQ(info["family"], "movie");
  EXPECT_EQ(info["duration"], nullptr);
  EXPECT_TRUE(info["details"].empty()) << info.dump();
  const Json& jobs = (*answer(out, 4))["result"];
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["items"][0]["status"], "failed") << jobs.dump();
  EXPECT_EQ(jobs[0]["items"][0]["error"], "Couldn't read abs.mp4 as media.");
  EXPECT_EQ((*answer(out, 3))["error"],
            "FFmpeg: " + playlist.string() + ": Invalid data found when processing input");
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder_ / "sub"))
    left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"abs.mp4"}));
}

// However long the interval, a user who asks for stills of a movie gets at least its first one.
TEST_F(HeadlessTest, FramesOfAShortMovieHoldAtLeastOneStill) {
  const fs::path mp4 =
      make("short.mp4", {"-f", "lavfi", "-i", "testsrc=d=1:s=64x48:r=10", "-pix_fmt", "yuv420p"});
  struct {
    double every;
    const char* format;
    const char* still;
    const char* codec;
  } cases[] = {
      {1, "png", "Frame 0001.png", "png"},
      {2.5, "png", "Frame 0001.png", "png"},
      {10, "jpg", "Frame 0001.jpg", "mjpeg"},
      {1e9, "png", "Frame 0001.png", "png"},
  };
  std::vector<std::pair<std::string, Json>> requests;
  for (const auto& c : cases) {
    requests.push_back({"run_tool",
                        {{"request",
                          {{"tool", "frames"},
                           {"file", mp4.string()},
                           {"every", c.every},
                           {"format", c.format}}}}});
  }
  const std::vector<Json> items = job_items(requests);
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& c = cases[i];
    ASSERT_EQ(items[i]["status"], "done") << c.every << ": " << items[i].dump();
    const fs::path folder = items[i]["outputs"][0].get<std::string>();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{c.still}) << c.every;
    EXPECT_EQ(probe(folder / c.still, "v", "codec_name,width,height"),
              std::string(c.codec) + ",64,48")
        << c.every;
  }
}

// ffmpeg seeks past the end without complaint and writes a file that holds no stream.
TEST_F(HeadlessTest, TrimFromPastTheEndFailsAndWritesNothing) {
  const fs::path mp4 = make("clip.mp4", {"-f", "lavfi", "-i", "testsrc=d=1:s=64x48", "-f", "lavfi",
                                         "-i", "sine=d=1", "-pix_fmt", "yuv420p", "-shortest"});
  const fs::path wav = make("tone.wav", {"-f", "lavfi", "-i", "sine=d=1"});
  const std::vector<Json> items = job_items({
      {"run_tool",
       {{"request", {{"tool", "trimVideo"}, {"file", mp4.string()}, {"start", 10}, {"end", 20}}}}},
      {"run_tool",
       {{"request", {{"tool", "trimAudio"}, {"file", wav.string()}, {"start", 1}, {"end", 2}}}}},
  });
  EXPECT_EQ(items[0]["status"], "failed") << items[0].dump();
  EXPECT_TRUE(items[0]["error"].get<std::string>().starts_with(
      "The start must be before the end of clip.mp4 ("))
      << items[0].dump();
  EXPECT_EQ(items[1]["status"], "failed") << items[1].dump();
  EXPECT_EQ(items[1]["error"], "The start must be before the end of tone.wav (0:01.0).");
  EXPECT_FALSE(fs::exists(folder_ / "clip trimmed.mp4"));
  EXPECT_FALSE(fs::exists(folder_ / "tone trimmed.wav"));
}

// A mono source has one channel for both sides: every mode reads it at its own level.
TEST_F(HeadlessTest, ChannelsOfAMonoSourceKeepItsSound) {
  const fs::path wav = make("mono.wav", {"-f", "lavfi", "-i", "sine=f=440:d=1"});
  const std::vector<double> source = channel_levels(wav, 0, 1);
  ASSERT_EQ(source.size(), 1u);
  struct {
    const char* mode;
    size_t channels;
  } cases[] = {{"left", 1}, {"right", 1}, {"mono", 1}, {"stereo", 2}, {"swap", 2}};
  std::vector<std::pair<std::string, Json>> requests;
  for (const auto& c : cases) {
    requests.push_back(
        {"run_tool",
         {{"request", {{"tool", "channels"}, {"files", {wav.string()}}, {"mode", c.mode}}}}});
  }
  const std::vector<Json> items = job_items(requests);
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& c = cases[i];
    ASSERT_EQ(items[i]["status"], "done") << c.mode << ": " << items[i].dump();
    const std::vector<double> levels =
        channel_levels(items[i]["outputs"][0].get<std::string>(), 0, 1);
    ASSERT_EQ(levels.size(), c.channels) << c.mode;
    for (double level : levels)
      EXPECT_NEAR(level, source[0], 0.5) << c.mode;
  }
}

// The tone that covers a range is a quarter of full volume on every channel, whatever the
// source's layout: a sine peaking at 0.25 has an RMS of 0.177, -15 dB.
TEST_F(HeadlessTest, BleepToneIsAQuarterOfFullVolume) {
  const std::vector<fs::path> sources = {
      make("mono.wav", {"-f", "lavfi", "-i", "sine=f=440:d=2"}),
      make("stereo.wav", {"-f", "lavfi", "-i", "sine=f=440:d=2", "-ac", "2"}),
  };
  std::vector<std::pair<std::string, Json>> requests;
  for (const auto& source : sources) {
    requests.push_back({"run_tool",
                        {{"request",
                          {{"tool", "bleep"},
                           {"file", source.string()},
                           {"ranges", Json::array({Json::array({0.5, 1.5})})}}}}});
  }
  const std::vector<Json> items = job_items(requests);
  for (size_t i = 0; i < items.size(); ++i) {
    ASSERT_EQ(items[i]["status"], "done") << items[i].dump();
    const fs::path bleeped = items[i]["outputs"][0].get<std::string>();
    const std::vector<double> source = channel_levels(sources[i], 1.6, 0.3);
    const std::vector<double> covered = channel_levels(bleeped, 0.6, 0.8);
    const std::vector<double> after = channel_levels(bleeped, 1.6, 0.3);
    ASSERT_EQ(covered.size(), i + 1);
    ASSERT_EQ(after.size(), covered.size());
    for (size_t ch = 0; ch < covered.size(); ++ch) {
      EXPECT_NEAR(covered[ch], -15.05, 0.5) << bleeped << " channel " << ch;
      EXPECT_NEAR(after[ch], source[ch], 0.5) << bleeped << " channel " << ch;
    }
  }
}

// WMA's encoder takes at most two channels and 48 kHz; loudness normalisation works at 192 kHz.
TEST_F(HeadlessTest, WmaAndWmvFromAnyRateAndLayout) {
  const fs::path flac =
      make("hi.flac", {"-f", "lavfi", "-i", "sine=f=440:r=96000:d=0.5", "-c:a", "flac"});
  const fs::path surround =
      make("surround.mp4", {"-f", "lavfi", "-i", "testsrc=d=0.5:s=64x48", "-f", "lavfi", "-i",
                            "sine=f=440:d=0.5", "-ac", "6", "-pix_fmt", "yuv420p", "-shortest"});
  const fs::path wma = make("talk.wma", {"-f", "lavfi", "-i", "sine=f=440:d=0.5", "-c:a", "wmav2"});
  const fs::path surround_sound =
      make("surround.flac", {"-f", "lavfi", "-i", "sine=f=440:r=96000:d=0.5", "-ac", "6"});
  ASSERT_EQ(probe(surround, "a", "channels"), "6");
  ASSERT_EQ(probe(surround_sound, "a", "sample_rate,channels"), "96000,6");
  struct {
    std::pair<std::string, Json> request;
    const char* sound;  // codec, rate and channels of the output's sound
  } cases[] = {
      {{"convert", {{"files", {flac.string()}}, {"target", "wma"}}}, "wmav2,48000,1"},
      {{"convert", {{"files", {surround.string()}}, {"target", "wmv"}}}, "wmav2,44100,2"},
      {{"convert", {{"files", {surround_sound.string()}}, {"target", "wma"}}}, "wmav2,48000,2"},
      {{"run_tool", {{"request", {{"tool", "normalize"}, {"files", {wma.string()}}}}}},
       "wmav2,48000,1"},
  };
  std::vector<std::pair<std::string, Json>> requests;
  for (const auto& c : cases)
    requests.push_back(c.request);
  const std::vector<Json> items = job_items(requests);
  for (size_t i = 0; i < items.size(); ++i) {
    ASSERT_EQ(items[i]["status"], "done") << items[i].dump();
    const fs::path output = items[i]["outputs"][0].get<std::string>();
    EXPECT_EQ(probe(output, "a", "codec_name,sample_rate,channels"), cases[i].sound) << output;
    for (double level : channel_levels(output, 0.1, 0.3))
      EXPECT_GT(level, -30) << output << " holds its tone";
  }
  EXPECT_EQ(probe(items[1]["outputs"][0].get<std::string>(), "v", "codec_name"), "wmv2");
}

// A failure on a file the user chose is a sentence that names it, with the system's reason kept.
TEST_F(HeadlessTest, FileFailuresNameTheFile) {
  const fs::path kept = write("kept.txt", "kept");
  const fs::path gone = folder_ / "gone.txt";
  fs::create_directory(folder_ / "word");
  write("word/document.xml",
        "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
        "wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>caf\xe9</w:t></w:r></w:p>"
        "</w:body></w:document>");
  ASSERT_EQ(
      run({"sh", "-c", "cd '" + folder_.string() + "' && zip -q -X latin1.docx word/document.xml"},
          "/dev/null", folder_ / "zip.out"),
      0);
  const fs::path docx = folder_ / "latin1.docx";
  auto tool = [](int id, const std::string& name, const std::vector<std::string>& files) {
    return command(id, "run_tool", {{"request", {{"tool", name}, {"files", files}}}});
  };
  auto out = session({
      tool(1, "duplicate", {gone.string()}),
      tool(2, "zip", {kept.string(), gone.string()}),
      command(3, "convert", {{"files", {docx.string()}}, {"target", "txt"}}),
      R"({"ctl":"wait_idle"})",
      command(4, "jobs", Json::object()),
  });
  const Json& jobs = (*answer(out, 4))["result"];
  const struct {
    int job;
    const char* error;
  } rows[] = {
      {1, "Couldn't read gone.txt: No such file or directory."},
      {2, "Couldn't read gone.txt: No such file or directory."},
      {3, "Couldn't read latin1.docx: Invalid or incomplete multibyte or wide character."},
  };
  for (const auto& row : rows) {
    const Json item = item_of(jobs, row.job);
    EXPECT_EQ(item["status"], "failed") << item.dump();
    EXPECT_EQ(item["error"], std::string(row.error)) << item.dump();
  }
  EXPECT_FALSE(fs::exists(folder_ / "Archive.zip"));
  EXPECT_FALSE(fs::exists(folder_ / "latin1.txt"));
}

// Results of sources whose names are at the file system's limit get shortened names, not
// "File name too long": a copy, a turned picture and a folder of stills.
TEST_F(HeadlessTest, OutputNamesPastTheLimitAreShortened) {
  const std::string long_stem(251, 'n');
  const fs::path text = write(long_stem + ".txt", "the copy's bytes");
  const fs::path png =
      make(long_stem + ".png", {"-f", "lavfi", "-i", "color=red:s=40x30", "-frames:v", "1"});
  const fs::path mp4 =
      make(long_stem + ".mp4", {"-f", "lavfi", "-i", "testsrc=d=1:s=64x48", "-pix_fmt", "yuv420p"});
  auto out = session({
      command(1, "run_tool", {{"request", {{"tool", "duplicate"}, {"files", {text.string()}}}}}),
      command(2, "run_tool",
              {{"request",
                {{"tool", "rotate"}, {"files", {png.string()}}, {"turn", {{"quarterTurns", 1}}}}}}),
      command(3, "run_tool",
              {{"request", {{"tool", "frames"}, {"file", mp4.string()}, {"every", 0.5}}}}),
      R"({"ctl":"wait_idle"})",
      command(4, "jobs", Json::object()),
  });
  const Json& jobs = (*answer(out, 4))["result"];
  const struct {
    int job;
    const char* ends;
  } rows[] = {{1, " copy.txt"}, {2, " rotated.png"}, {3, " frames"}};
  std::vector<fs::path> outputs;
  for (const auto& row : rows) {
    const Json item = item_of(jobs, row.job);
    ASSERT_EQ(item["status"], "done") << item.dump();
    ASSERT_EQ(item["outputs"].size(), 1u) << item.dump();
    const fs::path output = item["outputs"][0].get<std::string>();
    const std::string name = output.filename().string();
    EXPECT_EQ(output.parent_path(), folder_) << name;
    EXPECT_EQ(name.size(), 255u) << name;
    EXPECT_TRUE(name.ends_with(row.ends)) << name;
    EXPECT_EQ(name.rfind(long_stem.substr(0, 200), 0), 0u) << name;
    outputs.push_back(output);
  }
  std::ifstream copy(outputs[0], std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "the copy's bytes");
  EXPECT_EQ(picture_size(outputs[1]), "30,40");
  EXPECT_EQ(picture_size(outputs[2] / "Frame 0001.png"), "64,48");
}

// tovik-headless running beside the test: lines are sent as the test goes and its output is read
// as it comes, so that the test can act on what it has seen so far. Reading waits for the next
// line; the ceiling is only for a program that never writes it.
class LiveSession {
 public:
  LiveSession(const fs::path& folder) {
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const std::string conf = (folder / "conf").string(), home = (folder / "home").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      const int error = ::open((folder / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(error, 2);
      ::execl(TOVIK_HEADLESS_PROGRAM, TOVIK_HEADLESS_PROGRAM, "--config-dir", conf.c_str(),
              "--home", home.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  // The end of the input quits the program, which cancels what still runs.
  ~LiveSession() {
    ::close(to_);
    while (next()) {
    }
    ::close(from_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  void send(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(::write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The next line of output, or nothing once the program has ended.
  std::optional<Json> next() {
    std::optional<std::string> line = read_line(from_, buffer_);
    if (!line) return std::nullopt;
    seen_.push_back(Json::parse(*line));
    return seen_.back();
  }
  // Reads until a line for which `wanted` holds, and gives it; nothing when the program ended
  // first. `what` names it for a failure.
  std::optional<Json> until(const std::function<bool(const Json&)>& wanted, const char* what) {
    while (auto line = next()) {
      if (wanted(*line)) return line;
    }
    ADD_FAILURE() << "never came: " << what;
    return std::nullopt;
  }
  const std::vector<Json>& seen() const { return seen_; }
  // What the program has mapped now, as its /proc maps file lists it.
  std::string maps() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/maps");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // One line from `fd`, read through `buffer`; nothing at the end of the stream or past the
  // ceiling.
  static std::optional<std::string> read_line(int fd, std::string& buffer) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    for (;;) {
      if (size_t end = buffer.find('\n'); end != std::string::npos) {
        std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd ready{fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
        ADD_FAILURE() << "no line within the ceiling";
        return std::nullopt;
      }
      char piece[4096];
      const ssize_t got = ::read(fd, piece, sizeof piece);
      if (got <= 0) return std::nullopt;
      buffer.append(piece, static_cast<size_t>(got));
    }
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
  std::vector<Json> seen_;
};

struct OpenFile {
  explicit OpenFile(int opened) : fd(opened) {}
  ~OpenFile() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fd;
};

// A PDF of one empty page, written by hand with its cross-reference table.
std::string one_page_pdf() {
  const char* objects[] = {"<< /Type /Catalog /Pages 2 0 R >>",
                           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"};
  std::string pdf = "%PDF-1.7\n";
  std::string table = "xref\n0 4\n0000000000 65535 f \n";
  int number = 0;
  for (const char* object : objects) {
    char row[32];
    std::snprintf(row, sizeof row, "%010zu 00000 n \n", pdf.size());
    table += row;
    pdf += std::to_string(++number) + " 0 obj\n" + object + "\nendobj\n";
  }
  const size_t start = pdf.size();
  return pdf + table + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(start) +
         "\n%%EOF\n";
}

// Seventy items of one job, all running at once (each a stand-in ffmpeg that holds until the
// test lets it go), leave the interface's task commands and the job events as quick as ever:
// each is answered, and a new job's event arrives, before any item is let go.
TEST_F(HeadlessTest, CommandsAndEventsAreAnsweredWhileSeventyItemsRun) {
  constexpr int kItems = 70;
  // Only the heads the engine checks before it runs the programs: the stand-in reads nothing.
  const std::string kWaveHead("RIFF\x04\0\0\0WAVE", 12);
  const std::string kMp4Head(
      "\0\0\0\x08"
      "ftyp",
      8);
  // The stand-in opens the gate, says so, and waits for the gate's end: when the test, its only
  // writer, closes it. A still it makes at once, for video_frame.
  const fs::path gate = folder_ / "gate", ready = folder_ / "ready", bin = folder_ / "bin";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(ready.c_str(), 0600), 0);
  // Held by the test alone; a stand-in's open never waits.
  OpenFile gate_end(::open(gate.c_str(), O_RDWR | O_CLOEXEC));
  OpenFile ready_end(::open(ready.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_GE(gate_end.fd, 0);
  ASSERT_GE(ready_end.fd, 0);
  const fs::path still = write("still.png", gray_png(4));
  fs::create_directories(bin);
  write("bin/ffmpeg",
        "#!/bin/sh\nfor a; do last=$a; done\ncase \" $* \" in *\" -frames:v 1 \"*) cp '" +
            still.string() + "' \"$last\"; exit 0;; esac\nexec 3<'" + gate.string() +
            "'\necho up > '" + ready.string() + "'\nread -r _ <&3\necho x > \"$last\"\n");
  write("bin/ffprobe", "#!/bin/sh\nexit 1\n");
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  fs::permissions(bin / "ffprobe", fs::perms::owner_all);
  write("conf/settings.json", Json{{"parallel", kItems}, {"ffmpegPath", bin.string()}}.dump());
  Json sounds = Json::array();
  for (int i = 0; i < kItems; ++i)
    sounds.push_back(write("s" + std::to_string(i) + ".wav", kWaveHead).string());
  const fs::path png = write("p.png", gray_png(40));
  const fs::path pdf = write("d.pdf", one_page_pdf());
  const fs::path mp4 = write("m.mp4", kMp4Head);
  const fs::path md = write("n.md", "# Notes\n");

  {
    LiveSession live(folder_);
    live.send(command(1, "convert", {{"files", sounds}, {"target", "mp3"}}));
    std::string buffer;
    for (int up = 0; up < kItems; ++up) {
      ASSERT_TRUE(LiveSession::read_line(ready_end.fd, buffer)) << up << " stand-ins started";
    }
    // Every item holds its stand-in now; none can end before the gate closes.
    live.send(command(2, "preview", {{"path", png.string()}, {"max", 16}}));
    live.send(command(3, "inspect", {{"path", png.string()}}));
    live.send(command(4, "pdf_pages", {{"path", pdf.string()}}));
    live.send(command(5, "pdf_page", {{"path", pdf.string()}, {"page", 0}, {"width", 64}}));
    live.send(command(6, "video_frame", {{"path", mp4.string()}, {"at", 1.0}, {"width", 64}}));
    live.send(command(7, "convert", {{"files", {md.string()}}, {"target", "html"}}));
    const std::set<int> asked = {2, 3, 4, 5, 6, 7};
    std::set<int> answered;
    bool second_job_seen = false;
    testing::JobListReplica page;
    while (answered != asked || !second_job_seen) {
      auto line = live.until([](const Json&) { return true; }, "the answers and the new job");
      ASSERT_TRUE(line);
      if (asked.contains(line->value("id", 0))) answered.insert((*line)["id"].get<int>());
      if (line->value("event", "") == "jobs" && page.apply((*line)["payload"].dump()) &&
          page.list()) {
        second_job_seen = !item_of(*page.list(), 2).is_null();
      }
    }
    // Not one item has ended: the answers came while all of them ran.
    ASSERT_EQ(item_of_job(*page.list(), 1).size(), size_t{kItems});
    for (const auto& item : item_of_job(*page.list(), 1)) {
      ASSERT_EQ(item["status"], "running") << item.dump();
    }
    const auto result = [&](int id) { return (*answer(live.seen(), id))["result"]; };
    EXPECT_EQ(result(2).get<std::string>().rfind("data:image/", 0), 0u);
    EXPECT_EQ(result(3)["width"], 40);
    EXPECT_EQ(result(4), 1);
    EXPECT_TRUE(answer(live.seen(), 5)->contains("ok"));
    EXPECT_EQ(result(6).get<std::string>().rfind("data:image/png;base64,", 0), 0u);

    gate_end.close();
    live.send(R"({"ctl":"wait_idle"})");
    ASSERT_TRUE(live.until([](const Json& l) { return l.value("ctl", "") == "wait_idle"; },
                           "the end of the work"));
    live.send(command(8, "jobs", Json::object()));
    auto jobs = live.until([](const Json& l) { return l.value("id", 0) == 8; }, "the job list");
    ASSERT_TRUE(jobs);
    ASSERT_EQ(item_of_job((*jobs)["result"], 1).size(), size_t{kItems});
    for (const auto& item : item_of_job((*jobs)["result"], 1)) {
      EXPECT_EQ(item["status"], "done") << item.dump();
    }
    EXPECT_EQ(item_of((*jobs)["result"], 2)["status"], "done");
  }
}

// The libraries of formats a session has not touched stay out of the process: a converted PNG
// maps neither the SVG renderer nor the HEIF or TIFF library (nor what they pull in); the first
// SVG maps the renderer alone.
TEST_F(HeadlessTest, LibrariesOfUntouchedFormatsAreNeverMapped) {
  const fs::path png = write("p.png", gray_png(8));
  const fs::path svg = write(
      "d.svg",
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="4"><rect width="8" height="4"/></svg>)");
  LiveSession live(folder_);
  const auto converted = [&](int id, const fs::path& file, const char* target) {
    live.send(command(id, "convert", {{"files", {file.string()}}, {"target", target}}));
    live.send(R"({"ctl":"wait_idle"})");
    return live.until([](const Json& l) { return l.value("ctl", "") == "wait_idle"; },
                      "the end of the conversion");
  };
  ASSERT_TRUE(converted(1, png, "jpg"));
  ASSERT_TRUE(fs::exists(folder_ / "p.jpg"));
  const std::string first = live.maps();
  ASSERT_NE(first.find("libpng16.so"), std::string::npos) << "the maps file wasn't read";
  std::vector<const char*> unmapped = {"librsvg-2.so", "libcairo.so", "libheif.so", "libtiff.so",
                                       "libcrypto.so"};
#if !defined(__SANITIZE_THREAD__)
  // The ThreadSanitizer build links qpdf's shared library, which brings GnuTLS.
  unmapped.insert(unmapped.end(), {"libgnutls.so", "libqpdf.so"});
#endif
  for (const char* library : unmapped)
    EXPECT_EQ(first.find(library), std::string::npos) << library;
  ASSERT_TRUE(converted(2, svg, "png"));
  ASSERT_TRUE(fs::exists(folder_ / "d.png"));
  const std::string second = live.maps();
  EXPECT_NE(second.find("librsvg-2.so"), std::string::npos);
  EXPECT_EQ(second.find("libheif.so"), std::string::npos);
}

}  // namespace
}  // namespace tovik
