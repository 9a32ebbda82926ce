// Helpers shared by the benchmarks: a scratch folder, a wall clock, and running a peer program.
//
// Benchmarks run single-threaded from main; nothing here is meant for concurrent use.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/resource.h>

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

// CPU time this process itself has used (not its children): what a runner costs, free of the
// noise that other work on the machine adds to wall-clock times.
inline double own_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto s = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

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

// "name: ours X, peer Y, ratio Z (goal ...)" with the verdict.
inline void report_ratio(const char* what, double ratio, const char* goal, bool met) {
  std::printf("%s: ratio %.3f (goal %s) %s\n", what, ratio, goal, met ? "MET" : "MISSED");
}

}  // namespace tovik::bench
