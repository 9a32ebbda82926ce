/*
 * Looks up page attributes, numbers and errors through qpdf's C handles, which stay held until
 * released.
 */
#include "core/pdf/internal/qpdf_handles.hpp"

namespace tovik::pdf_internal {

qpdf_oh inherited_attribute(qpdf_data q, qpdf_oh page, const char* key) {
  // A handle of its own, so the walk can release every node while the caller's `page` stays valid.
  qpdf_oh node = qpdf_oh_new_object(q, page);
  // The bound also ends a /Parent chain that loops.
  for (int depth = 0; depth < 32; ++depth) {
    if (!qpdf_oh_is_dictionary(q, node)) break;
    if (qpdf_oh_has_key(q, node, key)) {
      const qpdf_oh value = qpdf_oh_get_key(q, node, key);
      qpdf_oh_release(q, node);
      return value;
    }
    const qpdf_oh parent = qpdf_oh_get_key(q, node, "/Parent");
    qpdf_oh_release(q, node);
    if (!qpdf_oh_is_indirect(q, parent)) {
      qpdf_oh_release(q, parent);
      return 0;
    }
    node = parent;
  }
  // Reached with a node still held, after a non-dictionary or the depth limit.
  qpdf_oh_release(q, node);
  return 0;
}

std::optional<double> number_value(qpdf_data q, qpdf_oh oh) {
  if (oh == 0 || !qpdf_oh_is_number(q, oh)) return std::nullopt;
  if (qpdf_oh_is_integer(q, oh)) return static_cast<double>(qpdf_oh_get_int_value(q, oh));
  return qpdf_oh_get_numeric_value(q, oh);
}

std::string take_error(qpdf_data q, const char* fallback) {
  if (!qpdf_has_error(q)) return fallback;
  qpdf_error error = qpdf_get_error(q);
  return error ? qpdf_get_error_message_detail(q, error) : fallback;
}

}  // namespace tovik::pdf_internal
