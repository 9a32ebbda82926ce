// A fraction held to 0…1, as the tools read the fractions of a picture's sides that a user drew.
// Pure; safe on any thread.
#pragma once

namespace tovik {

// `value` held to 0…1; not a number gives 0.
double unit_fraction(double value);

}  // namespace tovik
