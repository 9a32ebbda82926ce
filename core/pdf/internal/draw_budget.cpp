#include "core/pdf/internal/draw_budget.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <qpdf/InputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <sys/stat.h>
#include <unistd.h>

#include "core/pdf/internal/object_streams.hpp"
#include "core/pdf/internal/page_images.hpp"
#include "core/pdf/internal/page_tree.hpp"

namespace tovik::pdf_internal {

namespace {

// The renderer gives up on a page tree with a node at this depth (the root at 0). The walks here
// refuse sooner, at the depth every road shares; this ceiling bounds only the ancestors followed
// for a page's resources, which the renderer looks up through /Parent as far as it.
constexpr size_t kRendererPageTreeDepth = 1024;
static_assert(kDeepestPageTree <= kRendererPageTreeDepth);

// The renderer takes a page tree node's /Count as its page count only below this.
constexpr long long kMostBelievedCount = 0xFFFFF;

// How many steps of a walk pass between two looks at the cancellation token.
constexpr size_t kStepsBetweenLooks = 4096;

class Refused : public std::exception {};

// The file read through positioned reads on a descriptor of its own, a block at a time. qpdf's
// own file source asks the C library where it stands and moves it for nearly every token, each
// a system call: about a tenth of the time a PDF's page texts took.
class DescriptorInput final : public InputSource {
 public:
  // Takes `fd`, a regular file of `size` bytes, and closes it when destroyed.
  DescriptorInput(int fd, uint64_t size, std::string name)
      : fd_(fd), size_(static_cast<qpdf_offset_t>(size)), name_(std::move(name)) {}
  DescriptorInput(const DescriptorInput&) = delete;
  DescriptorInput& operator=(const DescriptorInput&) = delete;
  ~DescriptorInput() override { ::close(fd_); }

  const std::string& getName() const override { return name_; }
  qpdf_offset_t tell() override { return at_; }
  void rewind() override { at_ = 0; }
  // Only the character just read is ever put back.
  void unreadCh(char) override {
    if (at_ > 0) --at_;
  }

  void seek(qpdf_offset_t offset, int whence) override {
    qpdf_offset_t base = 0;
    if (whence == SEEK_CUR) {
      base = at_;
    } else if (whence == SEEK_END) {
      base = size_;
    } else if (whence != SEEK_SET) {
      throw std::logic_error("a seek from nowhere");
    }
    if (offset < 0 ? base + offset < 0
                   : base > std::numeric_limits<qpdf_offset_t>::max() - offset) {
      throw std::runtime_error(name_ + ": a seek outside the file");
    }
    at_ = base + offset;
  }

  // As the C library's stream reads: at the end, nothing is read and the place is the end.
  size_t read(char* out, size_t length) override {
    last_offset = at_;
    size_t done = 0;
    while (done < length && at_ < size_) {
      if (at_ < block_at_ || at_ >= block_at_ + static_cast<qpdf_offset_t>(block_.size())) {
        if (!fill(at_)) break;
      }
      const auto from = static_cast<size_t>(at_ - block_at_);
      const size_t n = std::min(length - done, block_.size() - from);
      std::copy_n(block_.data() + from, n, out + done);
      done += n;
      at_ += static_cast<qpdf_offset_t>(n);
    }
    if (done == 0 && length > 0) {
      at_ = std::max(at_, size_);
      last_offset = at_;
    }
    return done;
  }

  // The offset of the next end of line (or the end of the file), the place then just past it
  // and every end-of-line character after it.
  qpdf_offset_t findAndSkipNextEOL() override {
    char ch = 0;
    while (read(&ch, 1) == 1) {
      if (ch != '\r' && ch != '\n') continue;
      const qpdf_offset_t eol = at_ - 1;
      while (read(&ch, 1) == 1) {
        if (ch != '\r' && ch != '\n') {
          unreadCh(ch);
          break;
        }
      }
      return eol;
    }
    return at_;
  }

 private:
  static constexpr size_t kBlock = size_t{64} << 10;

  // The block starting at `offset`; false at the end of the file (which may have shrunk).
  bool fill(qpdf_offset_t offset) {
    block_.resize(kBlock);
    ssize_t n = 0;
    do {
      n = ::pread(fd_, block_.data(), block_.size(), static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw std::runtime_error(name_ + " can't be read.");
    block_.resize(static_cast<size_t>(n));
    block_at_ = offset;
    return n > 0;
  }

  int fd_;
  qpdf_offset_t size_;
  std::string name_;
  qpdf_offset_t at_ = 0;
  std::vector<char> block_;
  qpdf_offset_t block_at_ = 0;
};

// Counts what a stream decodes to and stops the decoding once it passes `room`, or on a cancel.
class CountingSink : public Pipeline {
 public:
  CountingSink(uint64_t room, const std::stop_token& stop)
      : Pipeline("count", nullptr), room_(room), stop_(stop) {}
  void write(unsigned char const*, size_t len) override {
    count_ += len;
    if (count_ > room_) {
      over_ = true;
      throw Refused();
    }
    if (stop_.stop_requested()) throw Refused();
  }
  void finish() override {}
  uint64_t count() const { return count_; }
  bool over() const { return over_; }

 private:
  uint64_t room_;
  uint64_t count_ = 0;
  bool over_ = false;
  const std::stop_token& stop_;
};

bool is_image(QPDFObjectHandle dict) {
  return dict.getKey("/Subtype").isNameAndEquals("/Image");
}

// Keys that lead away from the page: to the page tree and to the page an annotation sits on.
bool leads_away(std::string_view key) {
  return key == "/Parent" || key == "/P";
}

}  // namespace

struct DrawBudget::State {
  QPDF pdf;
  std::string name;
  // The walk through the page tree: each inner node with the index of its next kid.
  std::vector<std::pair<QPDFObjectHandle, int>> path;
  bool started = false;
  bool ended = false;
  uint32_t next_index = 0;  // the index of the leaf the walk gives next
  // What each stream already measured decodes to, for documents whose pages share fonts.
  std::map<QPDFObjGen, uint64_t> decoded;
  // Their sum.
  uint64_t decoded_total = 0;

  CoreError deep() const { return page_tree_too_deep(name); }
  CoreError too_large(uint32_t index, uint64_t bound = kMaxPageDecoded) const {
    return error_from_message(fmt::format("Page {} of {} would take more than {} MiB to draw.",
                                          uint64_t{index} + 1, name, bound >> 20));
  }
  CoreError too_complex(uint32_t index) const {
    return error_from_message(
        fmt::format("Page {} of {} is made of too many parts to draw.", uint64_t{index} + 1, name));
  }

  // The renderer counts the pages as it opens a document, recursively: it takes a node's /Count
  // when that is a page count it believes and descends into the node's kids otherwise, so a
  // chain of nodes without a believable count overflows its stack. The same walk, iterative, with
  // a bound on the depth; a file that passes it is one the renderer can count.
  //
  // This walk and next_leaf's stay apart from walk_page_tree's, sharing only its bound on the
  // depth: they follow the renderer, which takes a node as a page unless its /Kids is an array,
  // skips a node met again instead of refusing it and stops at a believable /Count, where
  // walk_page_tree follows qpdf, and they read the document through qpdf's C++ interface.
  Result<void> check_count_walk() {
    auto believed = [](QPDFObjectHandle node) {
      QPDFObjectHandle count = node.getKey("/Count");
      if (!count.isInteger()) return false;
      const long long n = count.getIntValue();
      return n > 0 && n < kMostBelievedCount;
    };
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    if (!root.isDictionary() || believed(root)) return {};
    std::set<QPDFObjGen> seen;
    std::vector<std::pair<QPDFObjectHandle, int>> walk;
    walk.emplace_back(root, 0);
    if (root.isIndirect()) seen.insert(root.getObjGen());
    while (!walk.empty()) {
      auto& [node, at] = walk.back();
      QPDFObjectHandle kids = node.getKey("/Kids");
      if (!kids.isArray() || at >= kids.getArrayNItems()) {
        walk.pop_back();
        continue;
      }
      QPDFObjectHandle kid = kids.getArrayItem(at++);
      if (!kid.isDictionary() || believed(kid) || !kid.getKey("/Kids").isArray()) continue;
      if (kid.isIndirect() && !seen.insert(kid.getObjGen()).second) continue;
      if (walk.size() >= kDeepestPageTree) return fail(deep());
      walk.emplace_back(kid, 0);
    }
    return {};
  }

  void restart() {
    path.clear();
    started = false;
    ended = false;
    next_index = 0;
  }

  // The next leaf of the page tree in the renderer's order: a page dictionary, or a null handle
  // for a kid that is no dictionary (which takes a page number all the same); nothing after the
  // last.
  Result<std::optional<QPDFObjectHandle>> next_leaf(const std::stop_token& stop) {
    if (ended) return std::optional<QPDFObjectHandle>();
    if (!started) {
      started = true;
      QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
      if (!root.getKey("/Kids").isArray()) {
        ended = true;
        return std::optional<QPDFObjectHandle>(root.isDictionary() ? root : QPDFObjectHandle());
      }
      path.emplace_back(root, 0);
    }
    size_t steps = 0;
    while (!path.empty()) {
      if (++steps % kStepsBetweenLooks == 0 && stop.stop_requested()) {
        return fail(CoreError::cancelled());
      }
      auto& [node, at] = path.back();
      QPDFObjectHandle kids = node.getKey("/Kids");
      if (at >= kids.getArrayNItems()) {
        path.pop_back();
        continue;
      }
      QPDFObjectHandle kid = kids.getArrayItem(at++);
      if (!kid.isDictionary()) return std::optional<QPDFObjectHandle>(QPDFObjectHandle());
      if (kid.isIndirect() && kid.getObjGen() == node.getObjGen()) continue;
      if (!kid.getKey("/Kids").isArray()) return std::optional<QPDFObjectHandle>(kid);
      if (path.size() >= kDeepestPageTree) return fail(deep());
      path.emplace_back(kid, 0);
    }
    ended = true;
    return std::optional<QPDFObjectHandle>();
  }

  // What the stream decodes to, counted up to `room`; more than `room` when it passes it.
  uint64_t measure(QPDFObjectHandle stream, uint64_t room, const std::stop_token& stop) {
    const QPDFObjGen id = stream.getObjGen();
    if (auto known = decoded.find(id); known != decoded.end()) return known->second;
    CountingSink sink(room, stop);
    try {
      stream.pipeStreamData(&sink, 0, qpdf_dl_specialized, true, false);
    } catch (const std::exception&) {
      // Damaged data end where they end; only a decoding past the room is refused.
    }
    if (sink.over()) return room + 1;
    decoded.emplace(id, sink.count());
    decoded_total += sink.count();
    return sink.count();
  }

  // Every stream the page's drawing reaches, measured; the error once they pass the bound.
  Result<void> check_leaf(QPDFObjectHandle page, uint32_t index, PageUse use,
                          const std::stop_token& stop) {
    std::vector<QPDFObjectHandle> todo;
    todo.push_back(page.getKey("/Contents"));
    // The page's own resources or the nearest ancestor's, through /Parent as the renderer looks.
    QPDFObjectHandle resources = QPDFObjectHandle::newNull();
    {
      QPDFObjectHandle node = page;
      std::set<QPDFObjGen> seen;
      while (node.isDictionary() && seen.size() < kRendererPageTreeDepth) {
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second) break;
        if (node.hasKey("/Resources")) {
          resources = node.getKey("/Resources");
          todo.push_back(resources);
          break;
        }
        node = node.getKey("/Parent");
      }
    }
    QPDFObjectHandle annotations = page.getKey("/Annots");
    if (annotations.isArray()) {
      for (auto& annotation : annotations.aitems())
        todo.push_back(annotation.getKey("/AP"));
    }

    std::set<QPDFObjGen> seen;
    uint64_t total = 0;
    size_t objects = 0;
    while (!todo.empty()) {
      QPDFObjectHandle object = std::move(todo.back());
      todo.pop_back();
      if (object.isIndirect() && !seen.insert(object.getObjGen()).second) continue;
      if (++objects > kMaxPageObjects) return fail(too_complex(index));
      if (objects % kStepsBetweenLooks == 0 && stop.stop_requested()) {
        return fail(CoreError::cancelled());
      }
      QPDFObjectHandle dict = object;
      if (object.isStream()) {
        dict = object.getDict();
        if (!is_image(dict)) {
          total += measure(object, kMaxPageDecoded - total, stop);
          if (stop.stop_requested()) return fail(CoreError::cancelled());
          if (total > kMaxPageDecoded) return fail(too_large(index));
        }
      }
      if (dict.isDictionary()) {
        for (auto& [key, value] : dict.ditems()) {
          if (!leads_away(key) && (value.isDictionary() || value.isArray() || value.isStream())) {
            todo.push_back(value);
          }
        }
      } else if (dict.isArray()) {
        for (auto& item : dict.aitems()) {
          if (item.isDictionary() || item.isArray() || item.isStream()) todo.push_back(item);
        }
      }
    }
    // Reading a page's text decodes its inline images alone; drawing it, each picture it draws.
    const ImageCount images = count_page_images(
        page, resources, use == PageUse::draw ? PicturesDecoded::drawing : PicturesDecoded::parsing,
        kMaxPageImages, stop);
    switch (images.outcome) {
      case ImageCount::Outcome::cancelled:
        return fail(CoreError::cancelled());
      case ImageCount::Outcome::too_complex:
        return fail(too_complex(index));
      case ImageCount::Outcome::counted:
        break;
    }
    if (images.bytes > kMaxPageImages) return fail(too_large(index, kMaxPageImages));
    return {};
  }
};

DrawBudget::DrawBudget(std::unique_ptr<State> state) : state_(std::move(state)) {}
DrawBudget::DrawBudget(DrawBudget&&) noexcept = default;
DrawBudget& DrawBudget::operator=(DrawBudget&&) noexcept = default;
DrawBudget::~DrawBudget() = default;

Result<DrawBudget> DrawBudget::open(int fd, std::string name) {
  auto damaged = [&name] {
    return error_from_message(
        fmt::format("Couldn't open the PDF: {} isn't a PDF or is damaged.", name));
  };
  try {
    auto state = std::make_unique<State>();
    state->name = name;
    struct stat status {};
    if (::fstat(fd, &status) != 0) return fail(CoreError::last_io());
    const int own = ::dup(fd);
    if (own < 0) return fail(CoreError::last_io());
    auto input =
        std::make_shared<DescriptorInput>(own, static_cast<uint64_t>(status.st_size), state->name);
    state->pdf.setSuppressWarnings(true);
    try {
      state->pdf.processInputSource(input);
    } catch (const QPDFExc& e) {
      if (e.getErrorCode() == qpdf_e_password) {
        return fail(error_from_message(
            fmt::format("Couldn't open the PDF: {} is password-protected.", state->name)));
      }
      return fail(damaged());
    }
    // Before anything reads an object, which may inflate the object stream holding it.
    auto measured = check_object_streams(state->pdf, static_cast<uint64_t>(status.st_size),
                                         read_descriptor(fd), state->name);
    if (!measured) return fail(std::move(measured.error()));
    auto counted = state->check_count_walk();
    if (!counted) return fail(std::move(counted.error()));
    return DrawBudget(std::move(state));
  } catch (const std::bad_alloc&) {
    return fail(error_from_message(fmt::format("There isn't enough memory to open {}.", name)));
  } catch (const std::exception&) {
    return fail(damaged());
  }
}

uint64_t DrawBudget::measured_bytes() const {
  return state_->decoded_total;
}

Result<void> DrawBudget::check_page(uint32_t index, PageUse use, const std::stop_token& stop) {
  State& s = *state_;
  try {
    if (index < s.next_index) s.restart();
    for (;;) {
      auto leaf = s.next_leaf(stop);
      if (!leaf) return fail(std::move(leaf.error()));
      if (!*leaf) return {};
      if (s.next_index++ == index) {
        if (!(*leaf)->isDictionary()) return {};
        return s.check_leaf(**leaf, index, use, stop);
      }
    }
  } catch (const std::bad_alloc&) {
    return fail(error_from_message(fmt::format("There isn't enough memory to draw page {} of {}.",
                                               uint64_t{index} + 1, s.name)));
  } catch (const std::exception&) {
    // What cannot be measured is not drawn.
    return fail(error_from_message(
        fmt::format("Page {} of {} is too damaged to draw.", uint64_t{index} + 1, s.name)));
  }
}

}  // namespace tovik::pdf_internal
