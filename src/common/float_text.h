#pragma once
// Shortest round-trip text of floating-point numbers.

#include <string>

namespace common {

// The shortest decimal text that reads back to the same value, always with a fractional
// part ("1.0", "-0.25"); exponent form below 1e-4 and from 1e16 on ("1e-5", "1.5e16");
// "NaN", "inf" and "-inf" for the non-finite values.
std::string float_text(float v);
std::string float_text(double v);

// The shortest decimal text that reads back to the same value, in plain notation: no
// exponent, no fraction part for whole numbers ("1", "0.5", "0.0000001", "-0"); "NaN",
// "inf" and "-inf" for the non-finite values.
std::string plain_number_text(float v);
std::string plain_number_text(double v);
// The same, appended to `out`.
void append_plain_number(std::string& out, float v);
void append_plain_number(std::string& out, double v);

}  // namespace common
