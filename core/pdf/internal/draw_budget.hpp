// What drawing or reading a page would make the renderer decode, measured through qpdf before the
// renderer sees the page.
//
// The renderer inflates every stream a page uses (its contents, forms, fonts, patterns, colour
// profiles, annotations' appearances) whole into memory, with no ceiling of its own, and then
// parses what came out: a small file can hold a page that takes gigabytes and minutes. A
// DrawBudget walks the page tree in the renderer's order (leaves depth first, a node that has
// no /Kids array being a page) and, for a page, every stream reachable from its contents,
// resources and annotations' appearances, counting what each decodes to without keeping it.
// Pictures are counted apart (page_images.hpp), by the size they state rather than their data:
// for a page to be drawn every picture it draws, for one whose text is read its inline images,
// which the renderer decodes as it parses the page. Each instance belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include "core/base/result.hpp"

namespace tovik::pdf_internal {

// What the streams of one page may decode to, all together: twice the largest page contents met
// in real documents (maps, drawings) with their fonts, and about 2.5 times that in the
// renderer's memory.
inline constexpr uint64_t kMaxPageDecoded = uint64_t{128} << 20;
// The objects one page's streams may be reached through.
inline constexpr size_t kMaxPageObjects = size_t{1} << 20;

// What the renderer is to do with a page: read its text, which parses its contents (and decodes
// its inline images), or draw it, which also decodes its other pictures.
enum class PageUse { read, draw };

class DrawBudget {
 public:
  // Reads the structure of the PDF open at `fd` (a regular file; the descriptor is duplicated,
  // the caller keeps its own). `name` is the file's display name in every refusal. Fails with
  // "Couldn't open the PDF: {name} isn't a PDF or is damaged." (or "... is password-protected."),
  // with check_object_streams' refusal of object streams that would inflate past its bounds
  // (checked before any object is read), and with page_tree_too_deep's for a page tree nested
  // past kDeepestPageTree where the renderer counts its pages, which it does as it opens the
  // document.
  static Result<DrawBudget> open(int fd, std::string name);

  DrawBudget(DrawBudget&&) noexcept;
  DrawBudget& operator=(DrawBudget&&) noexcept;
  ~DrawBudget();

  // Checks the page at `index` (from 0), walking on from the last page checked or, for an
  // earlier one, from the start. Succeeds for a page within the bounds and for one the page tree
  // does not hold (the renderer then refuses it itself); fails with one sentence naming the
  // file for a page tree nested past kDeepestPageTree, a page whose streams decode past
  // kMaxPageDecoded or that reaches more than kMaxPageObjects objects, whose pictures that `use`
  // decodes would pass kMaxPageImages (page_images.hpp) or whose contents are too many to read
  // for them; with CoreError::cancelled() when `stop` fires.
  Result<void> check_page(uint32_t index, PageUse use, const std::stop_token& stop = {});

  // What the streams measured so far decode to, each stream counted once however many pages
  // use it: a measure of what the renderer keeps parsed of the pages it was given.
  uint64_t measured_bytes() const;

 private:
  struct State;
  explicit DrawBudget(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tovik::pdf_internal
