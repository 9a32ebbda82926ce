#include "core/pdf/internal/page_images.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_RunLength.hh>

#include "core/pdf/internal/content_drawing.hpp"
#include "core/pdf/internal/image_header.hpp"
#include "core/pdf/internal/syntax_chars.hpp"

namespace tovik::pdf_internal {

namespace {

constexpr uint64_t kUncountable = std::numeric_limits<uint64_t>::max();
// What the contents read for one page may come to, all together, each content counted each
// time it is read against other resources; and the contents and names they may hold. The
// streams themselves are bounded before this by the draw budget's measure.
constexpr uint64_t kMostScanned = uint64_t{512} << 20;
constexpr size_t kMostDrawings = size_t{1} << 20;
constexpr size_t kDrawingsBetweenLooks = 4096;

class ReadingDone : public std::exception {};

uint64_t saturating_sum(uint64_t a, uint64_t b) {
  return a > kUncountable - b ? kUncountable : a + b;
}

// Hands decoded bytes on to the next stage.
void pass_on(Pipeline* next, const std::string& bytes) {
  if (!bytes.empty())
    next->write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// ASCIIHex decoding, which qpdf keeps to itself.
class HexDecoder final : public Pipeline {
 public:
  explicit HexDecoder(Pipeline* to) : Pipeline("hex", to) {}
  void write(unsigned char const* data, size_t len) override {
    std::string out;
    for (size_t i = 0; i < len && !ended_; ++i) {
      if (data[i] == '>') {
        ended_ = true;
        break;
      }
      const int v = hex_digit(static_cast<char>(data[i]));
      if (v < 0) continue;
      if (high_ < 0) {
        high_ = v;
      } else {
        out += static_cast<char>(high_ * 16 + v);
        high_ = -1;
      }
    }
    pass_on(getNext(), out);
  }
  void finish() override {
    if (high_ >= 0) {
      const auto last = static_cast<unsigned char>(high_ * 16);
      getNext()->write(&last, 1);
      high_ = -1;
    }
    getNext()->finish();
  }

 private:
  int high_ = -1;
  bool ended_ = false;
};

// ASCII85 decoding, which qpdf keeps to itself as well.
class Ascii85Decoder final : public Pipeline {
 public:
  explicit Ascii85Decoder(Pipeline* to) : Pipeline("ascii85", to) {}
  void write(unsigned char const* data, size_t len) override {
    std::string out;
    for (size_t i = 0; i < len && !ended_; ++i) {
      const unsigned char c = data[i];
      if (c == '~') {
        ended_ = true;
      } else if (c == 'z' && count_ == 0) {
        out.append(4, '\0');
      } else if (c >= '!' && c <= 'u') {
        group_ = group_ * 85 + (c - '!');
        if (++count_ == 5) {
          append(out, 4);
          group_ = 0;
          count_ = 0;
        }
      }
    }
    pass_on(getNext(), out);
  }
  void finish() override {
    // A last group of n characters stands for n - 1 bytes, as if padded with the largest digit.
    if (count_ > 1) {
      const int n = count_;
      while (count_ < 5) {
        group_ = group_ * 85 + 84;
        ++count_;
      }
      std::string out;
      append(out, n - 1);
      pass_on(getNext(), out);
    }
    count_ = 0;
    getNext()->finish();
  }

 private:
  void append(std::string& out, int bytes) const {
    for (int k = 0; k < bytes; ++k)
      out += static_cast<char>((group_ >> (24 - 8 * k)) & 0xFF);
  }

  uint64_t group_ = 0;
  int count_ = 0;
  bool ended_ = false;
};

// What a picture's filters in front of its codec may decode before its header is read. A
// header comes in its first few kilobytes, after at most a handful of tagged segments of 64 KiB
// each; a stream decoding to more before it shows its size is made to cost time, not to be drawn.
constexpr uint64_t kMostBeforeHeader = uint64_t{64} << 20;

// Hands what reaches it to a HeaderReader, and stops the reading once the size is known, or cuts
// it short past kMostBeforeHeader or on a stop request.
class HeaderSink final : public Pipeline {
 public:
  HeaderSink(PictureCodec codec, const std::stop_token& stop)
      : Pipeline("header", nullptr), reader_(codec), stop_(stop) {}
  void write(unsigned char const* data, size_t len) override {
    taken_ += len;
    if (taken_ > kMostBeforeHeader || stop_.stop_requested()) {
      cut_ = true;
      throw ReadingDone();
    }
    reader_.take(std::string_view(reinterpret_cast<const char*>(data), len));
    if (reader_.done()) throw ReadingDone();
  }
  void finish() override {}
  const HeaderReader& reader() const { return reader_; }
  bool cut() const { return cut_; }

 private:
  HeaderReader reader_;
  const std::stop_token& stop_;
  uint64_t taken_ = 0;
  bool cut_ = false;
};

std::string_view bare(std::string_view name) {
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return name;
}

std::optional<PictureCodec> codec_named(std::string_view filter) {
  filter = bare(filter);
  if (filter == "DCTDecode" || filter == "DCT") return PictureCodec::jpeg;
  if (filter == "JPXDecode") return PictureCodec::jpx;
  return std::nullopt;
}

// A picture's stored bytes decoded through the filters in front of its codec into the codec's
// header reader.
class HeaderChain {
 public:
  // Nothing when a filter in front is one not decoded here, or has parameters, or when there are
  // more in front than kMostFilters allows.
  static std::unique_ptr<HeaderChain> make(PictureCodec codec,
                                           const std::vector<std::string>& in_front,
                                           const std::vector<bool>& parameters,
                                           const std::stop_token& stop) {
    if (in_front.size() >= kMostFilters) return nullptr;
    auto chain = std::unique_ptr<HeaderChain>(new HeaderChain(codec, stop));
    Pipeline* next = &chain->sink_;
    for (size_t i = in_front.size(); i-- > 0;) {
      if (parameters[i]) return nullptr;
      const std::string_view f = bare(in_front[i]);
      std::unique_ptr<Pipeline> stage;
      if (f == "FlateDecode" || f == "Fl") {
        stage = std::make_unique<Pl_Flate>("inflate", next, Pl_Flate::a_inflate);
      } else if (f == "RunLengthDecode" || f == "RL") {
        stage = std::make_unique<Pl_RunLength>("run length", next, Pl_RunLength::a_decode);
      } else if (f == "ASCIIHexDecode" || f == "AHx") {
        stage = std::make_unique<HexDecoder>(next);
      } else if (f == "ASCII85Decode" || f == "A85") {
        stage = std::make_unique<Ascii85Decoder>(next);
      } else {
        return nullptr;
      }
      next = stage.get();
      chain->stages_.push_back(std::move(stage));
    }
    chain->first_ = next;
    return chain;
  }

  void take(std::string_view bytes) {
    if (ended_) return;
    try {
      first_->write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    } catch (const ReadingDone&) {
      ended_ = true;
    } catch (const std::runtime_error&) {
      ended_ = true;  // damaged data end where they end, for the renderer's decoder as well
    }
  }

  void end() {
    if (ended_) return;
    ended_ = true;
    try {
      first_->finish();
    } catch (const ReadingDone&) {
    } catch (const std::runtime_error&) {
    }
  }

  const HeaderReader& reader() const { return sink_.reader(); }
  // Whether the reading was cut short before the header was read (HeaderSink).
  bool cut() const { return sink_.cut(); }

 private:
  HeaderChain(PictureCodec codec, const std::stop_token& stop) : sink_(codec, stop) {}

  HeaderSink sink_;
  std::vector<std::unique_ptr<Pipeline>> stages_;
  Pipeline* first_ = nullptr;
  bool ended_ = false;
};

// Hands a stream's stored bytes to a HeaderChain.
class ChainInput final : public Pipeline {
 public:
  explicit ChainInput(HeaderChain& chain) : Pipeline("picture", nullptr), chain_(chain) {}
  void write(unsigned char const* data, size_t len) override {
    chain_.take(std::string_view(reinterpret_cast<const char*>(data), len));
    if (chain_.reader().done() || chain_.cut()) throw ReadingDone();
  }
  void finish() override {}

 private:
  HeaderChain& chain_;
};

// What a picture of `width` × `height` costs the renderer, in bitmaps of `pixel` bytes a pixel
// (one for a single channel, four otherwise), its codec's header read by `header` (none for a
// picture without one of those codecs).
uint64_t picture_cost(uint64_t width, uint64_t height, uint64_t pixel,
                      std::optional<PictureCodec> codec, const HeaderReader* header) {
  uint64_t pixels = saturating_product(width, height);
  uint64_t beside = 0;
  if (codec && header && header->size()) {
    const StatedSize& stated = *header->size();
    const uint64_t own = saturating_product(stated.width, stated.height);
    pixels = std::max(pixels, own);
    if (stated.components > 1) pixel = 4;
    if (*codec == PictureCodec::jpx) {
      beside = saturating_product(saturating_product(own, stated.components), 4);
    } else if (stated.buffered) {
      beside = saturating_product(saturating_product(own, stated.components), 2);
    }
  }
  return saturating_sum(saturating_product(pixels, pixel), beside);
}

// Whether the renderer decodes the image into one byte a pixel: a stencil mask, or gray or
// indexed samples with no mask to blend them with.
bool one_channel(QPDFObjectHandle dict) {
  if (dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue()) return true;
  if (!dict.getKey("/SMask").isNull() || !dict.getKey("/Mask").isNull()) return false;
  QPDFObjectHandle space = dict.getKey("/ColorSpace");
  if (space.isArray() && space.getArrayNItems() > 0) space = space.getArrayItem(0);
  return space.isNameAndEquals("/DeviceGray") || space.isNameAndEquals("/CalGray") ||
         space.isNameAndEquals("/Indexed");
}

uint64_t stated_side(QPDFObjectHandle value) {
  return value.isNumber() ? size_of(value.getNumericValue()) : 0;
}

// What one image object costs (picture_cost), its header read from its stored bytes.
uint64_t image_cost(QPDFObjectHandle image, const std::stop_token& stop) {
  QPDFObjectHandle dict = image.getDict();
  const uint64_t width = stated_side(dict.getKey("/Width"));
  const uint64_t height = stated_side(dict.getKey("/Height"));
  const uint64_t pixel = one_channel(dict) ? 1 : 4;
  std::vector<std::string> filters;
  QPDFObjectHandle filter = dict.getKey("/Filter");
  if (filter.isName()) {
    filters.push_back(filter.getName());
  } else if (filter.isArray()) {
    if (filter.getArrayNItems() > static_cast<int>(kMostFilters)) return kUncountable;
    for (auto& item : filter.aitems()) {
      if (!item.isName()) return kUncountable;
      filters.push_back(item.getName());
    }
  }
  const std::optional<PictureCodec> codec =
      filters.empty() ? std::nullopt : codec_named(filters.back());
  if (!codec) return picture_cost(width, height, pixel, std::nullopt, nullptr);
  filters.pop_back();
  QPDFObjectHandle parameters = dict.getKey("/DecodeParms");
  std::vector<bool> has_parameters;
  for (size_t i = 0; i < filters.size(); ++i) {
    QPDFObjectHandle p = parameters.isArray() ? parameters.getArrayItem(static_cast<int>(i))
                                              : (i == 0 ? parameters : QPDFObjectHandle());
    has_parameters.push_back(p.isInitialized() && !p.isNull());
  }
  auto chain = HeaderChain::make(*codec, filters, has_parameters, stop);
  if (!chain) return kUncountable;
  ChainInput input(*chain);
  try {
    image.pipeStreamData(&input, 0, qpdf_dl_none, true, false);
  } catch (const ReadingDone&) {
  } catch (const std::runtime_error&) {
  }
  chain->end();
  if (chain->cut()) return kUncountable;
  return picture_cost(width, height, pixel, codec, &chain->reader());
}

// Which resources a content is read against, as a key: the resources dictionary's object, or
// the object holding a direct one; direct holders get numbers of their own.
using ScopeId = std::tuple<long long, int, int>;

struct Scope {
  mutable QPDFObjectHandle resources;  // qpdf reads through handles it does not mark const
  ScopeId id;
};

struct Drawing {
  QPDFObjectHandle content;  // a stream, or an array of streams
  ScopeId key;               // the content's own key
  Scope scope;
};

// The resource groups, in the order of Drawn.
constexpr const char* kGroups[] = {"/XObject", "/Pattern", "/ExtGState", "/Font"};
static_assert(static_cast<size_t>(Drawn::font) == 3);

// The names each group of some resources holds, in the order of kGroups.
using Names = std::set<std::string>;
using HeldNames = std::array<const Names*, std::size(kGroups)>;

class PageImages final : public ContentUses {
 public:
  PageImages(PicturesDecoded decoded, uint64_t most, const std::stop_token& stop)
      : decoded_(decoded), most_(most), stop_(stop) {}

  ImageCount run(QPDFObjectHandle page, QPDFObjectHandle resources) {
    const Scope page_scope{resources, holder_id(resources, page)};
    push(page.getKey("/Contents"), page, page_scope);
    QPDFObjectHandle annotations = page.getKey("/Annots");
    if (annotations.isArray()) {
      for (auto& annotation : annotations.aitems()) {
        if (!annotation.isDictionary()) continue;
        QPDFObjectHandle appearances = annotation.getKey("/AP");
        if (!appearances.isDictionary()) continue;
        // Only the normal appearance is drawn; each of its states counts, whichever is shown.
        QPDFObjectHandle normal = appearances.getKey("/N");
        if (normal.isStream()) {
          push_with_own(normal, page_scope);
        } else if (normal.isDictionary()) {
          for (auto& [state, appearance] : normal.ditems()) {
            if (appearance.isStream()) push_with_own(appearance, page_scope);
          }
        }
      }
    }
    size_t steps = 0;
    while (!todo_.empty() && !ended()) {
      if (++steps % kDrawingsBetweenLooks == 0 && stop_.stop_requested()) cancelled_ = true;
      Drawing drawing = std::move(todo_.back());
      todo_.pop_back();
      read(drawing);
    }
    if (cancelled_ || stop_.stop_requested()) return {ImageCount::Outcome::cancelled, total_};
    if (too_complex_ && total_ <= most_) return {ImageCount::Outcome::too_complex, total_};
    return {ImageCount::Outcome::counted, total_};
  }

  // ContentUses
  // Only names the resources hold are kept, so that what is kept is bounded by the file.
  void named(Drawn kind, std::string_view name) override {
    const std::string key = "/" + std::string(name);
    const Names& held = *(*held_)[static_cast<size_t>(kind)];
    if (held.contains(key)) names_.emplace(kind, key);
  }

  void inline_image(const InlineImage& image) override {
    inline_ = image;
    chain_.reset();
    inline_codec_ = image.filters.empty() ? std::nullopt : codec_named(image.filters.back());
    inline_uncountable_ = image.too_many_filters;
    if (inline_codec_ && !inline_uncountable_) {
      std::vector<std::string> in_front(image.filters.begin(), image.filters.end() - 1);
      // Parameters of an inline image belong to its filters together; any at all with a filter
      // in front of the codec leave its header unread.
      std::vector<bool> parameters(in_front.size(), image.has_parameters);
      chain_ = HeaderChain::make(*inline_codec_, in_front, parameters, stop_);
      inline_uncountable_ = !chain_;
    }
  }

  void inline_data(std::string_view bytes) override {
    if (chain_) chain_->take(bytes);
  }

  void inline_end() override {
    uint64_t cost = kUncountable;
    if (!inline_uncountable_) {
      if (chain_) chain_->end();
      // A header still waiting for bytes when the scan found the image's end: the end was only a
      // guess, and the renderer's decoder reads on past it.
      if (chain_ && (chain_->cut() || chain_->reader().waiting())) {
        cost = kUncountable;
      } else {
        cost = picture_cost(inline_.width, inline_.height, inline_.one_channel ? 1 : 4,
                            inline_codec_, chain_ ? &chain_->reader() : nullptr);
      }
    }
    chain_.reset();
    add(cost);
  }

 private:
  // Feeds a stream's decoded bytes to the scanner, within the bounds.
  class ScanInput final : public Pipeline {
   public:
    ScanInput(PageImages& owner, ContentScanner& scanner)
        : Pipeline("content", nullptr), owner_(owner), scanner_(scanner) {}
    void write(unsigned char const* data, size_t len) override {
      owner_.scanned_ += len;
      if (owner_.scanned_ > kMostScanned) owner_.too_complex_ = true;
      if (owner_.stop_.stop_requested()) owner_.cancelled_ = true;
      if (owner_.ended()) throw ReadingDone();
      scanner_.take(std::string_view(reinterpret_cast<const char*>(data), len));
      if (owner_.ended()) throw ReadingDone();
    }
    void finish() override {}

   private:
    PageImages& owner_;
    ContentScanner& scanner_;
  };

  bool ended() const { return over_ || too_complex_ || cancelled_; }

  void add(uint64_t cost) {
    total_ = saturating_sum(total_, cost);
    if (total_ > most_) over_ = true;
  }

  ScopeId fresh_id() { return {-(++fresh_), 0, 0}; }

  ScopeId object_id(QPDFObjectHandle object, int kind) {
    if (!object.isIndirect()) return fresh_id();
    return {object.getObjectID(), object.getGeneration(), kind};
  }

  // The key of `resources` as found in `holder`.
  ScopeId holder_id(QPDFObjectHandle resources, QPDFObjectHandle holder) {
    return resources.isIndirect() ? object_id(resources, 0) : object_id(holder, 1);
  }

  // The scope of a content held in `holder` (a stream or a font): its own resources, or else
  // the ones it is drawn from.
  Scope scope_of(QPDFObjectHandle holder, const Scope& from) {
    QPDFObjectHandle dict = holder.isStream() ? holder.getDict() : holder;
    QPDFObjectHandle own = dict.getKey("/Resources");
    if (!own.isDictionary()) return from;
    return {own, holder_id(own, holder)};
  }

  void push(QPDFObjectHandle content, QPDFObjectHandle keyed_by, const Scope& scope) {
    if (!content.isStream() && !content.isArray()) return;
    const ScopeId key = object_id(keyed_by, 2);
    if (!visited_.emplace(key, scope.id).second) return;
    if (visited_.size() > kMostDrawings) {
      too_complex_ = true;
      return;
    }
    todo_.push_back({content, key, scope});
  }

  void push_with_own(QPDFObjectHandle stream, const Scope& from) {
    push(stream, stream, scope_of(stream, from));
  }

  void read(const Drawing& drawing) {
    names_.clear();
    held_ = &names_held(drawing.scope);
    ContentScanner scanner(*this);
    ScanInput input(*this, scanner);
    QPDFObjectHandle content = drawing.content;
    std::vector<QPDFObjectHandle> streams;
    if (content.isStream()) {
      streams.push_back(content);
    } else {
      for (auto& item : content.aitems())
        streams.push_back(item);
    }
    for (auto& stream : streams) {
      if (!stream.isStream()) continue;
      try {
        stream.pipeStreamData(&input, 0, qpdf_dl_specialized, true, false);
      } catch (const ReadingDone&) {
      } catch (const std::runtime_error&) {
        // Damaged data end where they end.
      }
      if (ended()) return;
      scanner.take(" ");
    }
    scanner.finish();
    if (ended()) return;
    // Resolved only now: qpdf reads objects from the file, which must not move under a stream
    // being read.
    auto names = std::move(names_);
    names_.clear();
    if (scanner.uncertain()) {
      everything(drawing.scope);
    } else {
      for (const auto& [kind, name] : names)
        resolve(kind, name, drawing.scope);
    }
  }

  const HeldNames& names_held(const Scope& scope) {
    static const Names kNone;
    auto [at, added] = held_by_scope_.try_emplace(scope.id);
    if (added) {
      at->second.fill(&kNone);
      if (!scope.resources.isDictionary()) return at->second;
      for (size_t i = 0; i < std::size(kGroups); ++i) {
        QPDFObjectHandle group = scope.resources.getKey(kGroups[i]);
        if (!group.isDictionary()) continue;
        // One group dictionary may be shared by many scopes; its names are taken once.
        const std::pair<ScopeId, int> key =
            group.isIndirect()
                ? std::pair{ScopeId{group.getObjectID(), group.getGeneration(), 0}, -1}
                : std::pair{scope.id, static_cast<int>(i)};
        auto [names, fresh] = names_by_group_.try_emplace(key);
        if (fresh) names->second = group.getKeys();
        at->second[i] = &names->second;
      }
    }
    return at->second;
  }

  // Every resource of the scope, as if each were named.
  void everything(const Scope& scope) {
    if (!everything_.insert(scope.id).second) return;  // a second time adds nothing
    const HeldNames& held = names_held(scope);
    for (size_t i = 0; i < std::size(kGroups); ++i) {
      for (const auto& name : *held[i]) {
        if (ended()) return;
        resolve(static_cast<Drawn>(i), name, scope);
      }
    }
  }

  QPDFObjectHandle resource(const Scope& scope, const char* group, const std::string& name) {
    if (!scope.resources.isDictionary()) return QPDFObjectHandle::newNull();
    QPDFObjectHandle of = scope.resources.getKey(group);
    if (!of.isDictionary()) return QPDFObjectHandle::newNull();
    return of.getKey(name);
  }

  void resolve(Drawn kind, const std::string& name, const Scope& scope) {
    if (ended()) return;
    if (stop_.stop_requested()) {
      cancelled_ = true;
      return;
    }
    // What a resource draws is pushed or counted once anyway: resolved again, it adds nothing
    // but the walk (all of a Type 3 font's glyphs, for one).
    if (!resolved_.emplace(kind, name, scope.id).second) return;
    switch (kind) {
      case Drawn::xobject: {
        QPDFObjectHandle object = resource(scope, "/XObject", name);
        if (!object.isStream()) return;
        QPDFObjectHandle subtype = object.getDict().getKey("/Subtype");
        if (subtype.isNameAndEquals("/Image")) {
          if (decoded_ == PicturesDecoded::drawing) count_image(object);
        } else if (subtype.isNameAndEquals("/Form")) {
          push_with_own(object, scope);
        }
        return;
      }
      case Drawn::pattern: {
        QPDFObjectHandle pattern = resource(scope, "/Pattern", name);
        if (pattern.isStream()) push_with_own(pattern, scope);
        return;
      }
      case Drawn::graphics_state: {
        QPDFObjectHandle state = resource(scope, "/ExtGState", name);
        if (!state.isDictionary()) return;
        QPDFObjectHandle mask = state.getKey("/SMask");
        if (!mask.isDictionary()) return;
        QPDFObjectHandle group = mask.getKey("/G");
        if (group.isStream()) push_with_own(group, scope);
        return;
      }
      case Drawn::font: {
        QPDFObjectHandle font = resource(scope, "/Font", name);
        if (!font.isDictionary() || !font.getKey("/Subtype").isNameAndEquals("/Type3")) return;
        QPDFObjectHandle glyphs = font.getKey("/CharProcs");
        if (!glyphs.isDictionary()) return;
        const Scope glyph_scope = scope_of(font, scope);
        for (auto& [glyph, procedure] : glyphs.ditems()) {
          if (procedure.isStream()) push(procedure, procedure, glyph_scope);
        }
        return;
      }
    }
  }

  void count_image(QPDFObjectHandle image) {
    if (!counted_.insert(image.getObjGen()).second) return;
    add(image_cost(image, stop_));
    // Masks are decoded as pictures of their own beside it.
    for (const char* key : {"/SMask", "/Mask"}) {
      QPDFObjectHandle mask = image.getDict().getKey(key);
      if (mask.isStream() && counted_.insert(mask.getObjGen()).second) add(image_cost(mask, stop_));
    }
  }

  PicturesDecoded decoded_;
  uint64_t most_;
  const std::stop_token& stop_;
  uint64_t total_ = 0;
  uint64_t scanned_ = 0;
  bool over_ = false;
  bool too_complex_ = false;
  bool cancelled_ = false;
  long long fresh_ = 0;
  std::vector<Drawing> todo_;
  std::set<std::pair<ScopeId, ScopeId>> visited_;
  std::set<QPDFObjGen> counted_;
  // The names each group of each scope's resources holds, in the order of kGroups, taken once a
  // scope however many contents are read against it, and once a group dictionary however many
  // scopes share it; those of the current one, and those of them the content named.
  std::map<ScopeId, HeldNames> held_by_scope_;
  std::map<std::pair<ScopeId, int>, Names> names_by_group_;
  const HeldNames* held_ = nullptr;
  std::set<std::pair<Drawn, std::string>> names_;
  // The resources resolved, and the scopes whose every resource was.
  std::set<std::tuple<Drawn, std::string, ScopeId>> resolved_;
  std::set<ScopeId> everything_;
  // The inline image being read.
  InlineImage inline_;
  std::optional<PictureCodec> inline_codec_;
  std::unique_ptr<HeaderChain> chain_;
  bool inline_uncountable_ = false;
};

}  // namespace

ImageCount count_page_images(QPDFObjectHandle page, QPDFObjectHandle resources,
                             PicturesDecoded decoded, uint64_t most, const std::stop_token& stop) {
  PageImages images(decoded, most, stop);
  return images.run(page, resources);
}

}  // namespace tovik::pdf_internal
