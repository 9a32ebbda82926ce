#include "core/base/unit_fraction.hpp"

namespace tovik {

double unit_fraction(double value) {
  // Written so that not a number, which fails every comparison, falls to 0.
  return value > 0.0 ? (value < 1.0 ? value : 1.0) : 0.0;
}

}  // namespace tovik
