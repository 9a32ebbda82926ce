// The job registry and its item tasks at work, in one run:
//   - 200 JPEGs of 1 MP to PNG as one conversion job with parallel set to the machine's cores,
//     sent to the headless host as the page sends it (one process, start-up included), beside
//     `vips copy` over the same files run by `xargs -P` on as many processes at once; and the
//     same job with parallel 1 beside it with parallel cores. Goals: at most 0.2 of xargs and
//     vips' time (on 8 cores), and at least 0.6 x cores times faster than parallel 1.
//   - 10,000 tiny pictures as one job in this process: the registry's own CPU under 5 % of the
//     job's, the events it sent and their bytes, and the peak memory. Each item's work opens the
//     picture and saves it as PNG, the road a picture conversion takes. The registry's share is
//     sampled within the job's own run: the process's CPU clock raises SIGPROF every millisecond
//     of CPU (every tick of the kernel's, when that is longer), and each signal counts for the
//     work when its thread is inside an item's work and for the registry otherwise (bookkeeping,
//     events, the semaphore, the pool's hand-offs, the job's start). Taking the job's CPU less that
//     of the same work run bare is also printed, as a check; it cannot judge 5 %, since two runs of
//     the work alone differ by more than that on a loaded machine, and a clock read around every
//     item costs more than the registry here.
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>

#include "app/host/host.hpp"
#include "app/jobs/job_tasks.hpp"
#include "app/settings/settings_file.hpp"
#include "app/sync/pool_runner.hpp"
#include "bench/bench_support.hpp"
#include "core/base/paths.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/save_picture.hpp"

using namespace tovik;
namespace fs = std::filesystem;

namespace {

// Takes the events and keeps only their count and size.
class CountingHost final : public Host {
 public:
  void emit_to_all(std::string_view, std::string_view payload) override {
    events.fetch_add(1);
    bytes.fetch_add(payload.size());
  }
  void emit_to(std::string_view, std::string_view, std::string_view) override {}
  bool has_window(std::string_view) override { return false; }
  bool post_to_main(std::function<void()>) override { return false; }
  void place_island() override {}
  Result<void> write_clipboard_text(std::string_view) override { return {}; }
  bool parses_shortcut(std::string_view) override { return false; }
  void unregister_shortcut(std::string_view) override {}
  Result<void> register_shortcut(std::string_view) override { return {}; }

  std::atomic<uint64_t> events = 0;
  std::atomic<uint64_t> bytes = 0;
};

// Whether this thread is inside an item's work, read by the signal handler on the same thread.
thread_local volatile sig_atomic_t t_in_work = 0;
std::atomic<uint64_t> g_work_samples = 0;
std::atomic<uint64_t> g_other_samples = 0;
static_assert(std::atomic<uint64_t>::is_always_lock_free);

void count_sample(int) {
  (t_in_work != 0 ? g_work_samples : g_other_samples).fetch_add(1, std::memory_order_relaxed);
}

// Samples the process's CPU from construction to destruction: SIGPROF once per millisecond of
// CPU, delivered to the thread that was running. System calls interrupted by it restart.
class CpuSampler {
 public:
  CpuSampler() {
    g_work_samples = 0;
    g_other_samples = 0;
    struct sigaction action {};
    action.sa_handler = count_sample;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPROF, &action, &previous_);
    const itimerval every_ms{{0, 1000}, {0, 1000}};
    setitimer(ITIMER_PROF, &every_ms, nullptr);
  }
  ~CpuSampler() {
    const itimerval off{};
    setitimer(ITIMER_PROF, &off, nullptr);
    sigaction(SIGPROF, &previous_, nullptr);
  }
  CpuSampler(const CpuSampler&) = delete;
  CpuSampler& operator=(const CpuSampler&) = delete;

  static uint64_t work() { return g_work_samples.load(); }
  static uint64_t other() { return g_other_samples.load(); }

 private:
  struct sigaction previous_ {};
};

class PictureWork final : public ItemWork {
 public:
  explicit PictureWork(fs::path folder) : folder_(std::move(folder)) {}

  Result<ToolOutcome> convert_file(const fs::path& source, Format target,
                                   const TaskContext& context) override {
    struct InWork {
      InWork() { t_in_work = 1; }
      ~InWork() { t_in_work = 0; }
    } in_work;
    if (context.cancelled()) return fail(CoreError::cancelled());
    Result<Picture> picture = open_picture(source);
    if (!picture) return fail(picture.error());
    fs::path output = folder_ / (*path_stem(source) + "." + std::string(format_extension(target)));
    if (auto saved = save_picture(*picture, output, target, context.settings()); !saved) {
      return fail(saved.error());
    }
    return ToolOutcome{{output}, std::nullopt};
  }
  Result<ToolOutcome> execute_tool(const ToolRequest&, const TaskContext&) override {
    return fail(CoreError::message("no tools here"));
  }

 private:
  fs::path folder_;
};

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

double peak_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

struct Run {
  double seconds;
  double cpu;
  uint64_t events = 0;
  uint64_t bytes = 0;
  // The CPU samples taken in the items' work and elsewhere.
  uint64_t work_samples = 0;
  uint64_t other_samples = 0;

  double registry_share() const {
    const uint64_t all = work_samples + other_samples;
    return all > 0 ? double(other_samples) / double(all) : 0.0;
  }
};

// One conversion job over `files` to PNG in `folder`, until its last item has ended.
Run run_job(const std::vector<fs::path>& files, uint64_t parallel, const fs::path& folder) {
  fs::create_directories(folder);
  PoolRunner pool;
  auto host = std::make_shared<CountingHost>();
  auto jobs = create_jobs({host, std::make_shared<CurrentSettings>(default_settings()), &pool,
                           std::make_shared<PictureWork>(folder)},
                          parallel);
  // The command's own copy of the list, made before the job's time starts.
  std::vector<fs::path> sources = files;
  std::optional<CpuSampler> sampler(std::in_place);
  const double cpu = cpu_seconds();
  const double wall = bench::seconds([&] {
    start_convert_job(jobs, std::move(sources), Format::png);
    pool.wait_idle();
  });
  const double job_cpu = cpu_seconds() - cpu;
  const uint64_t work_samples = CpuSampler::work();
  const uint64_t other_samples = CpuSampler::other();
  sampler.reset();
  for (const Job& job : jobs->snapshot_jobs()) {
    for (const JobItem& item : job.items) {
      if (item.status != JobStatus::done) {
        std::fprintf(stderr, "%s did not convert: %s\n", item.name.c_str(),
                     item.error.value_or("?").c_str());
        std::exit(1);
      }
    }
  }
  return {wall, job_cpu, host->events.load(), host->bytes.load(), work_samples, other_samples};
}

// The same work on `threads` threads with no registry around it.
Run run_bare(const std::vector<fs::path>& files, unsigned threads, const fs::path& folder) {
  fs::create_directories(folder);
  PictureWork work(folder);
  const TaskContext context = standalone_context(OutputSettings{});
  std::atomic<size_t> next = 0;
  const double cpu = cpu_seconds();
  const double wall = bench::seconds([&] {
    std::vector<std::jthread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        for (size_t i; (i = next.fetch_add(1)) < files.size();)
          (void)work.convert_file(files[i], Format::png, context);
      });
    }
  });
  return {wall, cpu_seconds() - cpu};
}

Picture scene(uint32_t w, uint32_t h, uint32_t seed) {
  Picture p = *Picture::blank(w, h, PixelLayout::rgb8);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = p.row(y).data();
    for (uint32_t x = 0; x < 3 * w; ++x)
      row[x] = static_cast<uint8_t>((x * 7 + y * 13 + seed * 31 + (x * y) % 17) & 0xff);
  }
  return p;
}

std::vector<fs::path> write_pictures(const fs::path& folder, int count, uint32_t w, uint32_t h) {
  fs::create_directories(folder);
  std::vector<fs::path> files;
  OutputSettings settings;
  for (int i = 0; i < count; ++i) {
    files.push_back(folder / fmt::format("{:05}.jpg", i));
    if (!save_picture(scene(w, h, static_cast<uint32_t>(i)), files.back(), Format::jpg, settings)) {
      std::fprintf(stderr, "cannot write %s\n", files.back().c_str());
      std::exit(1);
    }
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  // `--only pictures` or `--only tiny` runs one of the two parts.
  const std::string only = argc == 3 && std::string(argv[1]) == "--only" ? argv[2] : "";
  if (std::system("command -v vips >/dev/null") != 0) {
    std::fprintf(stderr, "bench_jobs needs vips (libvips-tools)\n");
    return 1;
  }
  bench::Scratch scratch;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

  if (only != "tiny") {
    auto pictures = write_pictures(scratch / "pictures", 200, 1000, 1000);
    // Every run writes into a folder of its own, so no run finds the names of another taken.
    int runs = 0;
    auto job_seconds = [&](uint64_t parallel) {
      const fs::path folder = scratch / fmt::format("job-{}", runs++);
      fs::create_directories(folder / "out");
      AppSettings settings = default_settings();
      settings.parallel = parallel;
      settings.output.output_spot = OutputSpot::custom;
      settings.output.custom_folder = folder / "out";
      if (!save_settings(settings, folder / "settings.json")) std::exit(1);
      nlohmann::json files = nlohmann::json::array();
      for (const auto& p : pictures)
        files.push_back(p.native());
      const nlohmann::json convert = {
          {"id", 1}, {"cmd", "convert"}, {"args", {{"files", files}, {"target", "png"}}}};
      const double seconds =
          bench::process_seconds(bench::headless_command(folder, {convert.dump()}));
      if (std::distance(fs::directory_iterator(folder / "out"), {}) != 200) {
        std::fprintf(stderr, "the job did not write 200 pictures\n");
        std::exit(1);
      }
      return seconds;
    };
    auto vips_seconds = [&] {
      const fs::path out = scratch / fmt::format("vips-{}", runs++);
      fs::create_directories(out);
      // The source and output of each picture on two lines, for `xargs -n 2`: no shell per file.
      const fs::path pairs = out / "pairs.txt";
      std::string lines;
      for (const auto& p : pictures)
        lines += p.native() + "\n" + (out / (*path_stem(p) + ".png")).native() + "\n";
      if (FILE* f = std::fopen(pairs.c_str(), "w")) {
        std::fwrite(lines.data(), 1, lines.size(), f);
        std::fclose(f);
      }
      return bench::process_seconds(fmt::format("xargs -P {} -n 2 -d '\\n' vips copy <{}", cores,
                                                bench::quoted(pairs.native())));
    };
    // Ours and the peer alternate, and the ratio is taken pair by pair.
    const auto vs_vips = bench::compare_alternating(
        5, [&] { return job_seconds(cores); }, vips_seconds);
    const auto speedup = bench::compare_alternating(
        5, [&] { return job_seconds(1); }, [&] { return job_seconds(cores); });
    std::printf("200 JPEGs of 1 MP to PNG\n");
    bench::report_paired("  time of parallel cores / xargs -P cores vips", vs_vips,
                         "<= 0.2 on 8 cores", vs_vips.median() <= 0.2 || cores < 8);
    bench::report_paired("  time of parallel 1 / parallel cores", speedup,
                         fmt::format(">= {:.1f}", 0.6 * cores).c_str(),
                         speedup.median() >= 0.6 * cores);
  }
  if (only == "pictures") return 0;

  auto tiny = write_pictures(scratch / "tiny", 10000, 8, 8);
  // The job and the bare work alternate; the subtraction's ratio is taken pair by pair.
  bench::PairedRatios shares;
  bench::PairedRatios subtracted;
  uint64_t work_samples = 0;
  uint64_t other_samples = 0;
  for (int pair = 0; pair < 5; ++pair) {
    const double before = peak_mib();
    const Run job = run_job(tiny, cores, scratch / fmt::format("tiny-job-{}", pair));
    const double after = peak_mib();
    const Run bare = run_bare(tiny, cores, scratch / fmt::format("tiny-bare-{}", pair));
    shares.ratios.push_back(job.registry_share());
    work_samples += job.work_samples;
    other_samples += job.other_samples;
    subtracted.ratios.push_back((job.cpu - bare.cpu) / job.cpu);
    if (pair > 0) continue;
    std::printf("10,000 tiny pictures, %u cores\n", cores);
    std::printf(
        "  job %.3f s, %.3f s CPU, %llu events of %.1f MiB in all | bare %.3f s, %.3f s CPU\n",
        job.seconds, job.cpu, static_cast<unsigned long long>(job.events),
        double(job.bytes) / (1024.0 * 1024.0), bare.seconds, bare.cpu);
    std::printf("  %llu CPU samples in the items' work, %llu elsewhere in the job\n",
                static_cast<unsigned long long>(job.work_samples),
                static_cast<unsigned long long>(job.other_samples));
    std::printf("  peak memory %.0f MiB before the job, %.0f MiB after it\n", before, after);
  }
  bench::report_paired("  registry CPU / job CPU, sampled in the job", shares, "< 0.05",
                       shares.median() < 0.05);
  std::printf("  the five jobs' samples together: %.3f of %llu elsewhere than in the work\n",
              double(other_samples) / double(std::max<uint64_t>(1, work_samples + other_samples)),
              static_cast<unsigned long long>(work_samples + other_samples));
  std::printf(
      "  (job CPU - bare CPU) / job CPU, as a check: median %.3f (spread %.3f to %.3f over %zu "
      "pairs)\n",
      subtracted.median(), subtracted.lowest(), subtracted.highest(), subtracted.ratios.size());
  return 0;
}
