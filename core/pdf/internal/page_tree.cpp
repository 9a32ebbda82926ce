#include "core/pdf/internal/page_tree.hpp"

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/pdf/internal/qpdf_handles.hpp"

namespace tovik::pdf_internal {

namespace {

// An inner node being walked: its /Kids and the next kid to visit.
struct Level {
  qpdf_oh kids;
  int size;
  int next;
};

CoreError refused(const std::string& name, std::string_view reason) {
  return error_from_message(fmt::format("Couldn't open {}: {}", name, reason));
}

}  // namespace

CoreError page_tree_too_deep(const std::string& name) {
  return refused(
      name, fmt::format("its page tree is nested more than {} levels deep.", kDeepestPageTree));
}

CoreError damaged_pdf(const std::string& name) {
  return error_from_message(
      fmt::format("Couldn't open the PDF: {} isn't a PDF or is damaged.", name));
}

bool has_page_tree(qpdf_data q) {
  Handle root(q, qpdf_get_root(q));
  if (qpdf_has_error(q)) {
    // Taken, so that qpdf does not print it when the document is closed.
    qpdf_get_error(q);
    return false;
  }
  if (!qpdf_oh_is_dictionary(q, root)) return false;
  Handle top(q, qpdf_oh_get_key(q, root, "/Pages"));
  return qpdf_oh_is_dictionary(q, top);
}

Result<size_t> walk_page_tree(qpdf_data q, const std::string& name, size_t most_pages) {
  Handle root(q, qpdf_get_root(q));
  // No catalogue: qpdf's own words, before later calls put theirs in its one error slot.
  if (qpdf_has_error(q)) return fail(refused(name, take_error(q, "it has no catalogue.")));
  const qpdf_oh top = qpdf_oh_get_key(q, root, "/Pages");
  // Ids of the inner nodes met so far: qpdf refuses to meet one again, and so a tree that shares
  // a subtree, which would otherwise be walked once for every path to it, costs one visit a node.
  std::set<std::pair<int, int>> inner;
  std::vector<Level> path;
  auto enter = [&](qpdf_oh node) -> Result<void> {
    if (!inner.emplace(qpdf_oh_get_object_id(q, node), qpdf_oh_get_generation(q, node)).second) {
      return fail(refused(name, "its page tree loops back on itself."));
    }
    if (path.size() == kDeepestPageTree) return fail(page_tree_too_deep(name));
    const qpdf_oh kids = qpdf_oh_get_key(q, node, "/Kids");
    const int size = qpdf_oh_is_array(q, kids) ? qpdf_oh_get_array_n_items(q, kids) : 0;
    path.push_back(Level{kids, size, 0});
    return {};
  };
  auto release_path = [&] {
    for (const Level& level : path)
      qpdf_oh_release(q, level.kids);
    path.clear();
  };

  size_t pages = 0;
  Result<void> walked;
  if (qpdf_oh_is_dictionary(q, top)) walked = enter(top);
  qpdf_oh_release(q, top);
  while (walked && !path.empty()) {
    Level& level = path.back();
    if (level.next == level.size) {
      qpdf_oh_release(q, level.kids);
      path.pop_back();
      continue;
    }
    Handle kid(q, qpdf_oh_get_array_item(q, level.kids, level.next++));
    if (qpdf_oh_has_key(q, kid, "/Kids")) {
      walked = enter(kid);
    } else if (++pages > most_pages) {
      walked = fail(refused(name, fmt::format("it has more than {} pages.", most_pages)));
    }
  }
  release_path();
  if (!walked) return fail(std::move(walked.error()));
  return pages;
}

std::optional<size_t> declared_page_count(qpdf_data q, size_t most_pages) {
  Handle root(q, qpdf_get_root(q));
  if (qpdf_has_error(q)) return std::nullopt;  // for the walk to report
  Handle top(q, qpdf_oh_get_key(q, root, "/Pages"));
  Handle count(q, qpdf_oh_get_key(q, top, "/Count"));
  Handle kids(q, qpdf_oh_get_key(q, top, "/Kids"));
  long long declared = 0;
  if (!qpdf_oh_is_integer(q, count) || !qpdf_oh_is_array(q, kids)) return std::nullopt;
  declared = qpdf_oh_get_int_value(q, count);
  const long long entries = qpdf_oh_get_array_n_items(q, kids);
  if (declared < 0 || static_cast<uint64_t>(declared) > most_pages) return std::nullopt;
  if (entries > declared || (entries == 0) != (declared == 0)) return std::nullopt;
  return static_cast<size_t>(declared);
}

}  // namespace tovik::pdf_internal
