/*
 * Inflates Flate data through a qpdf pipeline that ends in a counting sink, which throws as soon
 * as the output would pass the limit. inflate_into() turns the exceptions into a result, and the
 * two public functions differ in whether the sink also keeps the bytes.
 */
#include "core/pdf/internal/bounded_inflate.hpp"

#include <exception>

#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>

namespace tovik::pdf_internal {

namespace {

class TooLarge : public std::exception {};

// Counts what arrives, collects it unless `out` is null, and refuses more than its limit.
class CappedSink : public Pipeline {
 public:
  CappedSink(std::string* out, size_t limit)
      : Pipeline("capped", nullptr), out_(out), limit_(limit) {}
  void write(unsigned char const* data, size_t len) override {
    // size_ never passes limit_, so the subtraction cannot wrap, while size_ + len could. With a
    // limit of 10 and 8 bytes counted, 3 more are refused because 3 > 2.
    if (len > limit_ - size_) throw TooLarge();
    size_ += len;
    if (out_) out_->append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  size_t size() const { return size_; }

 private:
  std::string* out_;
  size_t limit_;
  size_t size_ = 0;
};

enum class Inflated { whole, too_large, damaged };

Inflated inflate_into(std::string_view deflated, CappedSink& sink) {
  // TooLarge is itself a std::exception, so its handler has to stand first.
  try {
    Pl_Flate flate("inflate", &sink, Pl_Flate::a_inflate);
    flate.write(reinterpret_cast<const unsigned char*>(deflated.data()), deflated.size());
    flate.finish();
  } catch (const TooLarge&) {
    return Inflated::too_large;
  } catch (const std::exception&) {
    return Inflated::damaged;
  }
  return Inflated::whole;
}

}  // namespace

std::optional<std::string> inflate_bounded(std::string_view deflated, size_t limit) {
  std::string out;
  CappedSink sink(&out, limit);
  // Bytes collected before a failure are dropped with `out`.
  if (inflate_into(deflated, sink) != Inflated::whole) return std::nullopt;
  return out;
}

std::optional<size_t> inflated_size(std::string_view deflated, size_t limit) {
  CappedSink sink(nullptr, limit);
  switch (inflate_into(deflated, sink)) {
    case Inflated::whole:
      return sink.size();
    case Inflated::too_large:
      return limit + 1;
    case Inflated::damaged:
      break;
  }
  return std::nullopt;
}

}  // namespace tovik::pdf_internal
