#include "core/pdf/internal/bounded_inflate.hpp"

#include <exception>

#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>

namespace tovik::pdf_internal {

namespace {

class TooLarge : public std::exception {};

// Collects what arrives and refuses to hold more than its limit.
class CappedSink : public Pipeline {
 public:
  CappedSink(std::string& out, size_t limit)
      : Pipeline("capped", nullptr), out_(out), limit_(limit) {}
  void write(unsigned char const* data, size_t len) override {
    if (len > limit_ - out_.size()) throw TooLarge();
    out_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}

 private:
  std::string& out_;
  size_t limit_;
};

}  // namespace

std::optional<std::string> inflate_bounded(std::string_view deflated, size_t limit) {
  std::string out;
  try {
    CappedSink sink(out, limit);
    Pl_Flate flate("inflate", &sink, Pl_Flate::a_inflate);
    flate.write(reinterpret_cast<const unsigned char*>(deflated.data()), deflated.size());
    flate.finish();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return out;
}

}  // namespace tovik::pdf_internal
