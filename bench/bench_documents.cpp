// Document conversion beside pandoc, on the same files, each side a whole process of its own: a
// 1 MB Markdown file to HTML and to Word, and a 0.25 MB Word file (about 300 pages) to Markdown.
// Ours is one headless host process given the page's `convert` command, which ends once the job
// has (start-up included), pandoc one process with the same source and target. The two run in
// turn, pair by pair, and the median of the wall-time ratios (ours over pandoc's) counts; the CPU
// ratios and both peaks are printed beside it. Then the Word file to PDF beside LibreOffice's
// conversion, timed alike, with a profile of its own made by an untimed first run. Goal: ours at
// most a tenth of the peer's time. The Word file is smaller than the Markdown because pandoc's
// Word reader and LibreOffice take about 45 and 55 s a megabyte (the Markdown reader 5): at these
// sizes every peer run still spends nearly all its time converting, and the whole benchmark a
// few minutes. Then a PDF's text to plain text and to Word beside pdftotext's whole process, at
// 300, 1,000 and 3,000 pages of running text: goal at most 1.5 times its time, and our peak under
// 256 MiB whatever the page count. `--megabytes N` and `--word-megabytes N` change the sizes of
// the two sources; `--road "docx to pdf"` (or another road's name, "pdf to txt", "pdf to docx")
// runs that road alone.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/bench_support.hpp"
#include "core/base/output_file.hpp"
#include "core/convert/document_conversion.hpp"
#include "core/document/docx_writer.hpp"
#include "core/external/program_finder.hpp"
#include "core/pdf/document_to_pdf.hpp"

using namespace tovik;
namespace fs = std::filesystem;

namespace {

constexpr double kGoal = 0.1;
constexpr double kPdfTextGoal = 1.5;
constexpr double kPdfTextPeakMib = 256;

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

// A file: URL naming `path`, every byte but the unreserved ones and the slash percent-encoded:
// LibreOffice given a profile URL with a bare space in it never starts (it hangs after failing).
std::string file_url(const fs::path& path) {
  std::string url = "file://";
  for (unsigned char c : path.native()) {
    if (std::isalnum(c) || std::strchr("-._~/", c) != nullptr) {
      url.push_back(static_cast<char>(c));
    } else {
      url += fmt::format("%{:02X}", c);
    }
  }
  return url;
}

// Whether the file begins as a PDF does.
bool is_pdf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char head[5] = {};
  in.read(head, sizeof head);
  return in && std::string_view(head, sizeof head) == "%PDF-";
}

void require_pdf(const fs::path& path, const char* who) {
  if (!is_pdf(path)) {
    std::fprintf(stderr, "docx to pdf: %s wrote no PDF at %s\n", who, path.c_str());
    std::exit(1);
  }
}

// A PDF of `pages` pages, each a heading and paragraphs of running text that fill most of it,
// from our document writer.
void write_text_pdf(const fs::path& file, size_t pages) {
  bench::Noise noise(11);
  const char* words[] = {"alpha", "beta",  "gamma", "delta", "omega", "river", "stone",
                         "light", "north", "quiet", "paper", "cloud", "ember", "field"};
  std::vector<Block> blocks;
  for (size_t page = 0; page < pages; ++page) {
    if (page > 0) blocks.emplace_back(std::in_place_type<block::PageBreak>);
    blocks.emplace_back(std::in_place_type<block::Heading>, uint8_t{2},
                        Runs{plain_run(fmt::format("Chapter {}", page + 1))});
    for (int paragraph = 0; paragraph < 6; ++paragraph) {
      std::string text;
      for (int w = 0; w < 55; ++w) {
        if (w > 0) text += ' ';
        text += words[noise.next() % 14];
      }
      blocks.emplace_back(std::in_place_type<block::Paragraph>, Runs{plain_run(text + ".")});
    }
  }
  if (!document_to_pdf(blocks, file, standalone_context({}))) std::exit(1);
}

// A PDF's text to txt and to docx at each page count, beside pdftotext writing the same text.
void pdf_text_roads(const bench::Scratch& scratch, const std::string& only) {
  auto peer = find_program("pdftotext", std::nullopt);
  if (!peer) {
    std::printf("pdf text: pdftotext is not installed; nothing to compare\n");
    return;
  }
  for (size_t pages : {size_t{300}, size_t{1000}, size_t{3000}}) {
    const fs::path pdf = scratch / fmt::format("text {}.pdf", pages);
    bench::in_child([&] { write_text_pdf(pdf, pages); });
    for (const char* target : {"txt", "docx"}) {
      const std::string road = fmt::format("pdf to {}", target);
      if (!only.empty() && only != road) continue;
      const fs::path folder =
          bench::headless_folder(scratch / fmt::format("{} {}", road, pages), 1);
      const std::vector<std::string> commands = {nlohmann::json{
          {"id", 1}, {"cmd", "convert"}, {"args", {{"files", {pdf.string()}}, {"target", target}}}}
                                                     .dump()};
      bench::checked_headless_run(folder, commands);
      bench::clear_outputs(folder);
      const auto c = bench::compare_processes(
          5, bench::headless_process(folder, commands),
          {peer->string(), pdf.string(), (scratch / "pdftotext.txt").string()},
          [&] { bench::clear_outputs(folder); });
      bench::report_processes(fmt::format("{} of {} pages, ours/pdftotext", road, pages), c,
                              "<= 1.5", kPdfTextGoal);
      std::printf("  our peak %.0f MiB (goal < %.0f MiB) %s\n", c.ours_peak_mib, kPdfTextPeakMib,
                  c.ours_peak_mib < kPdfTextPeakMib ? "MET" : "MISSED");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = 1;
  double word_megabytes = 0.25;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--megabytes") == 0)
      megabytes = std::max(0.01, std::atof(argv[i + 1]));
    if (std::strcmp(argv[i], "--word-megabytes") == 0)
      word_megabytes = std::max(0.01, std::atof(argv[i + 1]));
    if (std::strcmp(argv[i], "--road") == 0) only = argv[i + 1];
  }
  bench::Scratch scratch;
  if (only.empty() || only.starts_with("pdf to ")) pdf_text_roads(scratch, only);
  if (only.starts_with("pdf to ")) return 0;
  auto pandoc = find_program("pandoc", std::nullopt);
  if (!pandoc) {
    std::printf("bench_documents: pandoc is not installed; nothing to compare\n");
    return 0;
  }
  const auto bytes = static_cast<size_t>(megabytes * 1024 * 1024);
  const auto word_bytes = static_cast<size_t>(word_megabytes * 1024 * 1024);
  const fs::path md = scratch / "source.md";
  const fs::path docx = scratch / "source.docx";
  // Made in a process of its own, so that the processes timed below do not count its memory.
  bench::in_child([&] {
    std::string markdown = markdown_source(bytes);
    if (!write_new_file(md, markdown)) std::exit(1);
    // A Word file of about `word_bytes`, written by our writer from the model of Markdown text
    // long enough to fill it (how long, from what the Markdown above packs to).
    auto blocks = read_document(md, Format::md);
    auto package = docx_package(*blocks);
    if (!blocks || !package) std::exit(1);
    const double packed = static_cast<double>(package->size()) / static_cast<double>(bytes);
    const fs::path words = scratch / "word-source.md";
    const auto word_markdown = static_cast<size_t>(static_cast<double>(word_bytes) / packed);
    if (!write_new_file(words, markdown_source(word_markdown))) std::exit(1);
    auto word_blocks = read_document(words, Format::md);
    if (!word_blocks || !write_docx(*word_blocks, docx)) std::exit(1);
  });
  std::printf("sources: Markdown %.2f MB, Word %.2f MB\n",
              static_cast<double>(fs::file_size(md)) / 1048576.0,
              static_cast<double>(fs::file_size(docx)) / 1048576.0);

  struct Road {
    const char* name;
    fs::path source;
    Format to;
    std::vector<std::string> pandoc_args;
  } roads[] = {
      {"md to html",
       md,
       Format::html,
       {"-f", "markdown", "-t", "html", "-s", "-o", (scratch / "pandoc.html").native(),
        md.native()}},
      {"md to docx",
       md,
       Format::docx,
       {"-f", "markdown", "-t", "docx", "-o", (scratch / "pandoc.docx").native(), md.native()}},
      {"docx to md",
       docx,
       Format::md,
       {"-f", "docx", "-t", "markdown", "-o", (scratch / "pandoc.md").native(), docx.native()}},
  };
  for (const Road& road : roads) {
    if (!only.empty() && only != road.name) continue;
    const fs::path folder = bench::headless_folder(scratch / road.name, 1);
    const std::vector<std::string> commands = {nlohmann::json{
        {"id", 1},
        {"cmd", "convert"},
        {"args", {{"files", {road.source.string()}}, {"target", format_extension(road.to)}}}}
                                                   .dump()};
    bench::checked_headless_run(folder, commands);
    bench::clear_outputs(folder);
    std::vector<std::string> peer = {pandoc->string()};
    peer.insert(peer.end(), road.pandoc_args.begin(), road.pandoc_args.end());
    const auto c = bench::compare_processes(5, bench::headless_process(folder, commands), peer,
                                            [&] { bench::clear_outputs(folder); });
    bench::report_processes(fmt::format("{}, ours/pandoc", road.name), c, "<= 0.1", kGoal);
  }

  // Word to PDF beside LibreOffice's own conversion.
  if (!only.empty() && only != "docx to pdf") return 0;
  auto office = find_program("soffice", std::nullopt);
  if (!office) {
    std::printf("docx to pdf: LibreOffice is not installed; nothing to compare\n");
    return 0;
  }
  const fs::path folder = bench::headless_folder(scratch / "docx to pdf", 1);
  const std::vector<std::string> commands = {nlohmann::json{
      {"id", 1}, {"cmd", "convert"}, {"args", {{"files", {docx.string()}}, {"target", "pdf"}}}}
                                                 .dump()};
  bench::checked_headless_run(folder, commands);
  require_pdf(folder / "out" / "source.pdf", "the headless host");
  bench::clear_outputs(folder);
  // LibreOffice with a profile of this run's own (none shared with another instance, whose lock
  // it would wait on), its input /dev/null, and ended should it hang. The first run makes the
  // profile, which takes longer than a conversion; it is not timed.
  const fs::path office_out = scratch / "office";
  const fs::path office_pdf = office_out / "source.pdf";
  const std::vector<std::string> office_run = {
      "timeout",
      "600",
      office->string(),
      "-env:UserInstallation=" + file_url(scratch / "profile"),
      "--headless",
      "--convert-to",
      "pdf",
      "--outdir",
      office_out.string(),
      docx.string()};
  bench::run_process(office_run);
  require_pdf(office_pdf, "LibreOffice");
  const auto c =
      bench::compare_processes(5, bench::headless_process(folder, commands), office_run, [&] {
        bench::clear_outputs(folder);
        fs::remove(office_pdf);
      });
  require_pdf(folder / "out" / "source.pdf", "the headless host");
  require_pdf(office_pdf, "LibreOffice");
  bench::report_processes("docx to pdf, ours/LibreOffice", c, "<= 0.1", kGoal);
  return 0;
}
