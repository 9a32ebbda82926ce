// Numbers written for people and programs that read plain decimals: the shortest digits that
// read back as the same double, never in exponent form. Pure functions, safe on any thread.
#pragma once

#include <string>

namespace tovik {

// A finite `value` in positional notation with the shortest round-trip digits, without a decimal
// point when it is whole: "2", "0.75", "0.0000001", "18446744073709552000", "-0" for negative
// zero. Not-a-number and the infinities are written "nan", "inf" and "-inf".
std::string decimal_text(double value);

}  // namespace tovik
