// Helpers shared by the benchmarks: a scratch folder, a wall clock, running a peer program, and
// comparing our run with the peer's on a machine that others share.
//
// Benchmarks run single-threaded from main; nothing here is meant for concurrent use.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tovik::bench {

// A fresh folder under the system's temporary folder, removed at the end.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovik-bench-XXXXXX").native();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Seconds taken by `work`.
inline double seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a shell command line, ending the benchmark when it fails.
inline void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// Runs a shell command line and gives what it printed.
inline std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, n);
    if (::pclose(pipe) == 0) return out;
  }
  std::fprintf(stderr, "failed: %s\n", command.c_str());
  std::exit(1);
}

// `arg` between single quotes for the shell, quotes inside it escaped.
inline std::string quoted(const std::string& arg) {
  std::string out;
  out.reserve(arg.size() + 2);
  out.push_back('\'');
  for (char c : arg) {
    if (c == '\'') {
      out.append("'\\''");
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

// A shell command line that runs `program` with `args`, with no input and its output discarded,
// the way a peer program is timed.
inline std::string command_line(const std::filesystem::path& program,
                                const std::vector<std::string>& args) {
  std::string line = quoted(program.string());
  for (const auto& a : args) {
    line.push_back(' ');
    line.append(quoted(a));
  }
  line.append(" </dev/null >/dev/null 2>&1");
  return line;
}

// CPU time, user and system, that getrusage gives for `who`.
inline double cpu_seconds_of(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto s = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

// CPU time this process itself has used (not its children): what a runner costs, free of the
// noise that other work on the machine adds to wall-clock times.
inline double own_cpu_seconds() {
  return cpu_seconds_of(RUSAGE_SELF);
}

// CPU time the child processes waited for so far have used: what a peer program costs.
inline double children_cpu_seconds() {
  return cpu_seconds_of(RUSAGE_CHILDREN);
}

// Seconds a shell command line takes as a whole process, start-up included; ends the benchmark
// when it fails. How ours and a peer program are timed alike.
inline double process_seconds(const std::string& command) {
  return seconds([&] { run(command); });
}

#ifdef TOVIK_HEADLESS_PROGRAM
// A shell command line that runs the headless host (the commands the page sends, on standard
// input, one JSON object a line) with the settings.json of `config_dir`, until the last command
// and every job it started have ended; what it prints is discarded.
//
// `headless_folder` makes such a folder: its settings write every result into its "out" folder
// and run `parallel` items at once; `more` adds settings of its own (`"squeeze":"medium"`).
inline std::filesystem::path headless_folder(const std::filesystem::path& folder, int parallel,
                                             const std::string& more = "") {
  std::filesystem::create_directories(folder / "out");
  const std::string settings =
      "{\"outputSpot\":\"custom\",\"customFolder\":\"" + (folder / "out").string() +
      "\",\"parallel\":" + std::to_string(parallel) + (more.empty() ? "" : "," + more) + "}";
  if (FILE* out = std::fopen((folder / "settings.json").c_str(), "w")) {
    std::fwrite(settings.data(), 1, settings.size(), out);
    std::fclose(out);
  }
  return folder;
}

// The same command line with what the host prints left on its standard output: the answers and
// the `jobs` events, for checking what a run did.
inline std::string headless_command_printing(const std::filesystem::path& config_dir,
                                             const std::vector<std::string>& commands) {
  std::string input;
  for (const auto& c : commands)
    input += c + "\n";
  input += "{\"ctl\":\"wait_idle\"}\n";
  const std::filesystem::path file = config_dir / "commands.jsonl";
  if (FILE* out = std::fopen(file.c_str(), "w")) {
    std::fwrite(input.data(), 1, input.size(), out);
    std::fclose(out);
  }
  return quoted(TOVIK_HEADLESS_PROGRAM) + " --config-dir " + quoted(config_dir.string()) +
         " --home " + quoted(config_dir.string()) + " <" + quoted(file.string());
}

inline std::string headless_command(const std::filesystem::path& config_dir,
                                    const std::vector<std::string>& commands) {
  return headless_command_printing(config_dir, commands) + " >/dev/null 2>&1";
}

// headless_command as the argument list of one process for run_process and compare_processes
// (the shell that sets up its input replaces itself with the host).
inline std::vector<std::string> headless_process(const std::filesystem::path& config_dir,
                                                 const std::vector<std::string>& commands) {
  return {"/bin/sh", "-c", "exec " + headless_command(config_dir, commands)};
}

// Runs the host once with `commands` and gives what it printed, ending the benchmark unless every
// job item it reported ended done: a failed item is a fast run that did no work.
inline std::string checked_headless_run(const std::filesystem::path& config_dir,
                                        const std::vector<std::string>& commands) {
  const std::string printed = output_of(headless_command_printing(config_dir, commands));
  if (printed.find("\"status\":\"done\"") == std::string::npos ||
      printed.find("\"status\":\"failed\"") != std::string::npos ||
      printed.find("\"ok\":false") != std::string::npos) {
    std::fprintf(stderr, "the headless host did not finish its work:\n%s\n", printed.c_str());
    std::exit(1);
  }
  return printed;
}

// Empties the "out" folder of a headless_folder, so that every run writes the same names.
inline void clear_outputs(const std::filesystem::path& config_dir) {
  for (const auto& entry : std::filesystem::directory_iterator(config_dir / "out"))
    std::filesystem::remove_all(entry.path());
}
#endif

// Small deterministic generator for benchmark data.
class Noise {
 public:
  explicit Noise(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  void fill(char* data, size_t size) {
    for (size_t i = 0; i < size; i += 8) {
      uint64_t v = next();
      for (size_t j = 0; j < 8 && i + j < size; ++j)
        data[i + j] = static_cast<char>(v >> (8 * j));
    }
  }

 private:
  uint64_t state_;
};

// The cores this machine offers, printed beside every ratio: a ratio says little without it.
inline unsigned core_count() {
  return std::max(1u, std::thread::hardware_concurrency());
}

// "name: ratio Z on N cores (goal ...)" with the verdict, for a ratio measured once.
inline void report_ratio(const char* what, double ratio, const char* goal, bool met) {
  std::printf("%s: ratio %.3f on %u cores (goal %s) %s\n", what, ratio, core_count(), goal,
              met ? "MET" : "MISSED");
}

// The ratios of a paired comparison: one per pair of runs, ours over the peer's.
struct PairedRatios {
  std::vector<double> ratios;

  double median() const {
    std::vector<double> r = ratios;
    std::sort(r.begin(), r.end());
    const size_t n = r.size();
    if (n == 0) return 0.0;
    return n % 2 == 1 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2.0;
  }
  double lowest() const { return ratios.empty() ? 0.0 : *std::ranges::min_element(ratios); }
  double highest() const { return ratios.empty() ? 0.0 : *std::ranges::max_element(ratios); }
};

// Runs ours and the peer's alternately (ours, peer, ours, peer, ...) `pairs` times and takes the
// ratio pair by pair. Other work on the machine comes and goes over seconds; two runs taken back
// to back see about the same load, so their ratio keeps while the times themselves swing. Each
// function gives the seconds it measured (wall-clock or CPU, as the benchmark decides).
inline PairedRatios compare_alternating(size_t pairs, const std::function<double()>& ours,
                                        const std::function<double()>& peer) {
  PairedRatios out;
  for (size_t i = 0; i < pairs; ++i) {
    const double a = ours();
    const double b = peer();
    out.ratios.push_back(b > 0 ? a / b : 0.0);
  }
  return out;
}

// "name: median ratio Z (spread L to H over P pairs) on N cores (goal ...)" with the verdict,
// judged on the median.
inline void report_paired(const char* what, const PairedRatios& r, const char* goal, bool met) {
  std::printf(
      "%s: median ratio %.3f (spread %.3f to %.3f over %zu pairs) on %u cores (goal %s) %s\n", what,
      r.median(), r.lowest(), r.highest(), r.ratios.size(), core_count(), goal,
      met ? "MET" : "MISSED");
}

// What one finished child process cost, as the system accounts it: wall-clock seconds from its
// start to its end, CPU seconds (user and system, its own children included) and its peak
// resident memory in MiB.
struct ProcessCost {
  double wall = 0;
  double cpu = 0;
  double peak_mib = 0;
};

// Runs the program (looked up in PATH) with its arguments and no shell, its input /dev/null and
// its output thrown away, and gives what it cost; ends the benchmark when it cannot be started or
// does not exit with 0.
inline ProcessCost run_process(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  int status = 0;
  rusage usage{};
  if (spawned != 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed: %s\n", args.front().c_str());
    std::exit(1);
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto s = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return {wall, s(usage.ru_utime) + s(usage.ru_stime), static_cast<double>(usage.ru_maxrss) / 1024};
}

// Runs `work` in a child process of its own and waits for it; ends the benchmark when it fails.
// A process started later from this one inherits its high-water mark of memory as its own peak
// (the system counts the memory of the program an exec replaces), so the pictures and files a
// benchmark makes for its runs are made here, away from the process that starts them.
inline void in_child(const std::function<void()>& work) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (pid == 0) {
    work();
    std::fflush(nullptr);
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "preparing the benchmark's files failed\n");
    std::exit(1);
  }
}

// This benchmark's own program, for running a side of a comparison as a process of its own.
inline std::string own_program() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

// Two programs doing the same work, each as a whole process, run in turn pair by pair.
struct ProcessComparison {
  PairedRatios wall;
  PairedRatios cpu;
  double ours_peak_mib = 0;
  double peer_peak_mib = 0;
  double ours_wall = 1e9;  // the fastest run of each
  double peer_wall = 1e9;
};

// Runs ours and the peer once each unmeasured (so that both find the input in the page cache),
// then `pairs` times in turn, ours first; `between` runs before each of our runs (to remove the
// output the last one left), so that our last output is still there afterwards.
inline ProcessComparison compare_processes(size_t pairs, const std::vector<std::string>& ours,
                                           const std::vector<std::string>& peer,
                                           const std::function<void()>& between = {}) {
  auto ours_once = [&] {
    if (between) between();
    return run_process(ours);
  };
  ours_once();
  run_process(peer);
  ProcessComparison out;
  for (size_t i = 0; i < pairs; ++i) {
    const ProcessCost a = ours_once();
    const ProcessCost b = run_process(peer);
    out.wall.ratios.push_back(b.wall > 0 ? a.wall / b.wall : 0.0);
    out.cpu.ratios.push_back(b.cpu > 0 ? a.cpu / b.cpu : 0.0);
    out.ours_peak_mib = std::max(out.ours_peak_mib, a.peak_mib);
    out.peer_peak_mib = std::max(out.peer_peak_mib, b.peak_mib);
    out.ours_wall = std::min(out.ours_wall, a.wall);
    out.peer_wall = std::min(out.peer_wall, b.wall);
  }
  return out;
}

// The comparison's wall-clock ratios judged against `most`, then its CPU ratios and both peaks.
inline bool report_processes(const std::string& what, const ProcessComparison& c, const char* goal,
                             double most) {
  const bool met = c.wall.median() <= most;
  report_paired((what + ", wall time ours/peer").c_str(), c.wall, goal, met);
  std::printf(
      "  CPU ours/peer: median %.3f (spread %.3f to %.3f); fastest %.3f s vs %.3f s; "
      "peak %.0f vs %.0f MiB\n",
      c.cpu.median(), c.cpu.lowest(), c.cpu.highest(), c.ours_wall, c.peer_wall, c.ours_peak_mib,
      c.peer_peak_mib);
  return met;
}

}  // namespace tovik::bench
