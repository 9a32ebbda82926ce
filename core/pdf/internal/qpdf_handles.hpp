// Small helpers over qpdf's C interface for the editing operations.
#pragma once

#include <optional>
#include <string>

#include <qpdf/qpdf-c.h>

namespace tovik::pdf_internal {

// A qpdf object handle released when it goes out of scope, so that a walk over a large document
// does not keep every handle it touched.
class Handle {
 public:
  Handle(qpdf_data q, qpdf_oh oh) : q_(q), oh_(oh) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { qpdf_oh_release(q_, oh_); }
  operator qpdf_oh() const { return oh_; }

 private:
  qpdf_data q_;
  qpdf_oh oh_;
};

// The value of `key` in the page or the nearest ancestor that has it, following /Parent
// references through at most 32 dictionaries in all; 0 (qpdf's uninitialised handle) when there
// is none. Indirect values come back as references. The caller releases the handle.
qpdf_oh inherited_attribute(qpdf_data q, qpdf_oh page, const char* key);

// A number object's value, nothing for any other object.
std::optional<double> number_value(qpdf_data q, qpdf_oh oh);

// The text of qpdf's pending error, cleared; `fallback` when there is none.
std::string take_error(qpdf_data q, const char* fallback);

}  // namespace tovik::pdf_internal
