#include "core/pdf/page_assembly.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/files/output_names.hpp"
#include "core/pdf/internal/pdf_output.hpp"
#include "core/pdf/internal/qpdf_handles.hpp"
#include "core/pdf/open_pdf.hpp"
#include "core/pdf/page_ranges.hpp"

namespace tovik {

namespace {

using pdf_internal::Handle;

// A split's parts are written by up to this many threads, each with a load of the source of its
// own; a thread takes on at least this many parts.
constexpr size_t kMostSplitThreads = 4;
constexpr size_t kPartsPerThread = 32;

// A source opened and prepared for copying: every page carries what it inherits, so it can
// leave its page tree behind.
struct Source {
  LoadedPdf pdf;
  std::vector<int32_t> rotations;  // each page's own, as rotation_value reads it
};

Result<void> prepare(LoadedPdf& pdf, std::vector<int32_t>& rotations) {
  qpdf_data q = pdf.handle();
  rotations.reserve(pdf.page_count());
  for (size_t i = 0; i < pdf.page_count(); ++i) {
    Handle page(q, qpdf_get_page_n(q, i));
    if (!qpdf_oh_is_dictionary(q, page)) {
      return fail(error_from_message(fmt::format("Page {} isn't a page dictionary.", i + 1)));
    }
    for (const char* key : {"/MediaBox", "/CropBox", "/Resources", "/Rotate"}) {
      if (qpdf_oh_has_key(q, page, key)) continue;
      const qpdf_oh value = pdf_internal::inherited_attribute(q, page, key);
      if (value != 0) {
        qpdf_oh_replace_key(q, page, key, value);
        qpdf_oh_release(q, value);
      }
    }
    if (!qpdf_oh_has_key(q, page, "/MediaBox")) {
      Handle letter(q, qpdf_oh_parse(q, "[0 0 612 792]"));
      qpdf_oh_replace_key(q, page, "/MediaBox", letter);
    }
    Handle rotate(q, qpdf_oh_get_key(q, page, "/Rotate"));
    rotations.push_back(
        rotation_value(pdf_internal::number_value(q, rotate), qpdf_oh_is_integer(q, rotate)));
  }
  return {};
}

Result<std::unique_ptr<Source>> load_source(const std::filesystem::path& path) {
  auto pdf = open_pdf(path);
  if (!pdf) return fail(std::move(pdf.error()));
  auto source = std::make_unique<Source>(Source{std::move(*pdf), {}});
  if (auto prepared = prepare(source->pdf, source->rotations); !prepared) {
    return fail(std::move(prepared.error()));
  }
  return source;
}

// The same source loaded again and prepared the same way, for another thread.
Result<std::unique_ptr<Source>> load_again(const Source& loaded) {
  auto pdf = loaded.pdf.reload();
  if (!pdf) return fail(std::move(pdf.error()));
  auto source = std::make_unique<Source>(Source{std::move(*pdf), {}});
  if (auto prepared = prepare(source->pdf, source->rotations); !prepared) {
    return fail(std::move(prepared.error()));
  }
  return source;
}

// A new empty document to copy pages into.
class Assembly {
 public:
  Assembly() : q_(qpdf_init()) {
    qpdf_silence_errors(q_);
    qpdf_set_suppress_warnings(q_, QPDF_TRUE);
    qpdf_empty_pdf(q_);
  }
  Assembly(const Assembly&) = delete;
  Assembly& operator=(const Assembly&) = delete;
  ~Assembly() { qpdf_cleanup(&q_); }

  Result<void> add(Source& source, size_t page, int32_t rotate) {
    qpdf_data from = source.pdf.handle();
    Handle foreign(from, qpdf_get_page_n(from, page));
    if (qpdf_add_page(q_, from, foreign, QPDF_FALSE) & QPDF_ERRORS) {
      return fail(error_from_message(
          fmt::format("Page {} couldn't be copied: {}", page + 1,
                      pdf_internal::take_error(q_, "the PDF library refused it"))));
    }
    ++count_;
    all_in_memory_ = all_in_memory_ && source.pdf.held_in_memory();
    // The copy just added; a page picked twice is a copy of its own, so each turn stays its own.
    Handle added(q_, qpdf_get_page_n(q_, count_ - 1));
    Handle turn(q_, qpdf_oh_new_integer(q_, combined_rotation(source.rotations[page], rotate)));
    qpdf_oh_replace_key(q_, added, "/Rotate", turn);
    return {};
  }

  Result<std::filesystem::path> save(const std::filesystem::path& output) {
    return pdf_internal::write_qpdf(
        q_, output, {.compress = true, .version = "1.7", .held_in_memory = all_in_memory_});
  }

 private:
  qpdf_data q_;
  size_t count_ = 0;
  bool all_in_memory_ = true;
};

Result<std::filesystem::path> assemble_from(std::vector<std::unique_ptr<Source>>& slots,
                                            std::span<const std::filesystem::path> paths,
                                            std::span<const Pick> picks,
                                            const std::filesystem::path& output) {
  if (picks.empty()) return fail(error_from_message("No pages were chosen."));
  Assembly assembly;
  for (const Pick& pick : picks) {
    if (pick.source >= paths.size()) {
      return fail(error_from_message("A page refers to a missing file."));
    }
    auto& slot = slots[pick.source];
    if (!slot) {
      auto loaded = load_source(paths[pick.source]);
      if (!loaded) return fail(std::move(loaded.error()));
      slot = std::move(*loaded);
    }
    if (pick.page >= slot->pdf.page_count()) {
      return fail(
          error_from_message(fmt::format("Page {} doesn't exist.", page_number(pick.page))));
    }
    if (auto added = assembly.add(*slot, pick.page, pick.rotate); !added) {
      return fail(std::move(added).error());
    }
  }
  return assembly.save(output);
}

std::string group_name(const PageGroup& group) {
  if (group.size() == 1) return fmt::format("p{}", group.front() + 1);
  return fmt::format("p{}-{}", group.front() + 1, group.back() + 1);
}

}  // namespace

int32_t rotation_value(std::optional<double> number, bool is_integer) {
  if (!number || !std::isfinite(*number)) return 0;
  if (!is_integer && std::trunc(*number) != *number) return 0;
  return static_cast<int32_t>(std::clamp(*number, double{std::numeric_limits<int32_t>::min()},
                                         double{std::numeric_limits<int32_t>::max()}));
}

int32_t combined_rotation(int64_t own, int64_t added) {
  const int64_t r = (own + added) % 360;
  return static_cast<int32_t>(r < 0 ? r + 360 : r);
}

Result<std::filesystem::path> assemble_pages(std::span<const std::filesystem::path> sources,
                                             std::span<const Pick> picks,
                                             const std::filesystem::path& output) {
  std::vector<std::unique_ptr<Source>> slots(sources.size());
  return assemble_from(slots, sources, picks, output);
}

Result<std::filesystem::path> merge_pdfs(std::span<const std::filesystem::path> sources,
                                         const std::filesystem::path& output) {
  // Each source is opened once: its count and its pages come from the same load.
  std::vector<std::unique_ptr<Source>> slots(sources.size());
  std::vector<Pick> picks;
  for (size_t i = 0; i < sources.size(); ++i) {
    auto loaded = load_source(sources[i]);
    if (!loaded) return fail(std::move(loaded.error()));
    slots[i] = std::move(*loaded);
    for (size_t page = 0; page < slots[i]->pdf.page_count(); ++page) {
      picks.push_back(Pick{.source = i, .page = page, .rotate = 0});
    }
  }
  return assemble_from(slots, sources, picks, output);
}

Result<std::vector<std::filesystem::path>> split_pdf(const std::filesystem::path& source,
                                                     std::string_view ranges,
                                                     const TaskContext& context) {
  // One load serves the count and the groups of the first thread.
  auto loaded = load_source(source);
  if (!loaded) return fail(std::move(loaded.error()));
  std::unique_ptr<Source> first = std::move(*loaded);
  auto groups = parse_page_ranges(ranges, first->pdf.page_count());
  if (!groups) return fail(std::move(groups.error()));

  // Built out of sight and published whole: a kill leaves no folder of some of the pages.
  auto folder = staged_output_dir(context, source, "pages");
  if (!folder) return fail(std::move(folder.error()));
  // Named in group order before any is written, so the names are what one thread gives them.
  const std::string stem = output_stem(source);
  std::vector<std::filesystem::path> written;
  written.reserve(groups->size());
  for (const PageGroup& group : *groups)
    written.push_back(
        reserve_output_path(folder->temporary_path(), stem, group_name(group), "pdf"));

  // The parts are written side by side, each thread from a load of its own (qpdf's documents are
  // one thread's at a time). A load costs as much as writing dozens of small parts, so a thread
  // is worth it only for a good share of them.
  const size_t count = groups->size();
  const size_t parallel = std::clamp<size_t>(count / kPartsPerThread, 1, kMostSplitThreads);
  std::atomic<size_t> next{0};
  std::mutex reporting;  // progress in order, and the failure of the earliest group
  size_t done = 0;
  std::optional<size_t> failed_group;
  std::optional<CoreError> failure;
  std::atomic<bool> stopped{false};
  const std::span<const std::filesystem::path> paths(&source, 1);
  // Each thread's own document; the first is the one loaded above, which the others only read
  // what they load again from.
  std::vector<std::vector<std::unique_ptr<Source>>> slots(parallel);
  slots[0].push_back(std::move(first));
  const Source& loaded_first = *slots[0][0];
  auto ran = context.run_jobs(parallel, parallel, [&](size_t job) {
    std::vector<std::unique_ptr<Source>>& own = slots[job];
    if (job > 0) {
      // A thread that comes late finds the groups taken and loads nothing.
      if (next.load(std::memory_order_relaxed) >= count || stopped) return;
      auto again = load_again(loaded_first);
      // The other threads write its share: the first one always has a document.
      if (!again) return;
      own.push_back(std::move(*again));
    }
    for (size_t g; !stopped && (g = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      if (context.cancelled()) {
        stopped = true;
        return;
      }
      std::vector<Pick> picks;
      picks.reserve((*groups)[g].size());
      for (size_t page : (*groups)[g])
        picks.push_back(Pick{.source = 0, .page = page, .rotate = 0});
      auto made = assemble_from(own, paths, picks, written[g]);
      std::lock_guard hold(reporting);
      if (made) written[g] = std::move(*made);
      if (!made) {
        stopped = true;
        if (!failed_group || g < *failed_group) {
          failed_group = g;
          failure = std::move(made).error();
        }
        return;
      }
      ++done;
      context.progress(std::min(1.0, static_cast<double>(done) / static_cast<double>(count)));
    }
  });
  if (!ran || context.cancelled()) return fail(CoreError::cancelled());
  if (failure) return fail(std::move(*failure));
  if (auto published = folder->publish(); !published) return fail(std::move(published.error()));
  for (std::filesystem::path& path : written)
    path = folder->published(path);
  return written;
}

}  // namespace tovik
