// Document conversion beside pandoc, on the same files, in one run: a 2 MB Markdown file to HTML
// and to Word, and a 2 MB Word file to Markdown. Goal: each of ours at least 50 times faster than
// pandoc. Ours and pandoc alternate `--rounds` times (default 5) and the median of the ratios taken
// round by round counts. Ours is timed by the wall clock; pandoc by the CPU time of its run (its
// children's user and system time), which is what it costs whatever else the machine does.
// `--megabytes N` changes the size of both sources.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_support.hpp"
#include "core/base/output_file.hpp"
#include "core/convert/document_conversion.hpp"
#include "core/document/docx_writer.hpp"
#include "core/external/program_finder.hpp"

using namespace tovik;
namespace fs = std::filesystem;

namespace {

constexpr double kGoal = 50.0;

// Markdown of about `bytes` bytes, with every construct the reader knows, in varied sections.
std::string markdown_source(size_t bytes) {
  bench::Noise noise(7);
  const char* words[] = {"alpha", "beta",  "gamma", "delta", "omega", "river", "stone",
                         "light", "north", "quiet", "paper", "cloud", "ember", "field"};
  auto word = [&] { return std::string(words[noise.next() % 14]); };
  auto sentence = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      if (i > 0) s += ' ';
      switch (noise.next() % 12) {
        case 0:
          s += "**" + word() + "**";
          break;
        case 1:
          s += "*" + word() + "*";
          break;
        case 2:
          s += "`" + word() + "`";
          break;
        case 3:
          s += "[" + word() + "](https://example.org/" + word() + ")";
          break;
        default:
          s += word();
      }
    }
    return s;
  };
  std::string out;
  for (int section = 1; out.size() < bytes; ++section) {
    out += fmt::format("## Section {} {}\n\n", section, word());
    out += sentence(60) + ".\n" + sentence(40) + ".\n\n";
    for (int i = 0; i < 4; ++i)
      out += "- " + sentence(8) + "\n";
    out += "\n";
    for (int i = 1; i <= 3; ++i)
      out += fmt::format("{}. {}\n", i, sentence(6));
    out += "\n> " + sentence(20) + "\n\n";
    out += "| " + word() + " | " + word() + " |\n|---|---|\n";
    for (int i = 0; i < 3; ++i)
      out += "| " + sentence(3) + " | " + sentence(3) + " |\n";
    out += "\n```\nint " + word() + " = 1;\nreturn " + word() + ";\n```\n\n";
    out += sentence(80) + ".\n\n---\n\n";
  }
  return out;
}

double pandoc_seconds(const fs::path& pandoc, const std::vector<std::string>& args) {
  double before = bench::children_cpu_seconds();
  bench::run(bench::command_line(pandoc, args));
  return bench::children_cpu_seconds() - before;
}

double ours_seconds(const fs::path& source, Format from, Format to, const fs::path& output) {
  Result<void> result;
  const double took = bench::seconds(
      [&] { result = convert_document(source, from, to, output, standalone_context({})); });
  if (!result) {
    std::fprintf(stderr, "conversion failed: %s\n", error_text(result.error()).c_str());
    std::exit(1);
  }
  fs::remove(output);
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = 2;
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--megabytes") == 0)
      megabytes = std::max(0.01, std::atof(argv[i + 1]));
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  auto pandoc = find_program("pandoc", std::nullopt);
  if (!pandoc) {
    std::printf("bench_documents: pandoc is not installed; nothing to compare\n");
    return 0;
  }
  bench::Scratch scratch;
  auto bytes = static_cast<size_t>(megabytes * 1024 * 1024);
  fs::path md = scratch / "source.md";
  std::string markdown = markdown_source(bytes);
  if (!write_new_file(md, markdown)) return 1;

  // A Word file of the same size: the model of longer Markdown, written by our writer.
  fs::path docx = scratch / "source.docx";
  {
    auto blocks = read_document(md, Format::md);
    auto one = docx_package(*blocks);
    size_t copies = std::max<size_t>(1, (bytes + one->size() - 1) / one->size());
    Document many;
    for (size_t i = 0; i < copies; ++i)
      many.insert(many.end(), blocks->begin(), blocks->end());
    if (!write_docx(many, docx)) return 1;
  }
  std::printf("sources: Markdown %.2f MB, Word %.2f MB\n",
              static_cast<double>(fs::file_size(md)) / 1048576.0,
              static_cast<double>(fs::file_size(docx)) / 1048576.0);

  struct Road {
    const char* name;
    fs::path source;
    Format from, to;
    std::vector<std::string> pandoc_args;
  } roads[] = {
      {"md to html",
       md,
       Format::md,
       Format::html,
       {"-f", "markdown", "-t", "html", "-s", "-o", (scratch / "pandoc.html").native(),
        md.native()}},
      {"md to docx",
       md,
       Format::md,
       Format::docx,
       {"-f", "markdown", "-t", "docx", "-o", (scratch / "pandoc.docx").native(), md.native()}},
      {"docx to md",
       docx,
       Format::docx,
       Format::md,
       {"-f", "docx", "-t", "markdown", "-o", (scratch / "pandoc.md").native(), docx.native()}},
  };
  for (const Road& road : roads) {
    const fs::path output = scratch / fmt::format("ours.{}", format_extension(road.to));
    // Ours over pandoc's, so the figure reads as how many times faster ours is.
    auto ratios = bench::compare_alternating(
        static_cast<size_t>(rounds), [&] { return pandoc_seconds(*pandoc, road.pandoc_args); },
        [&] { return ours_seconds(road.source, road.from, road.to, output); });
    bench::report_paired(fmt::format("{}, pandoc's CPU time / ours", road.name).c_str(), ratios,
                         "at least 50", ratios.median() >= kGoal);
  }
  return 0;
}
