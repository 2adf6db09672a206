#pragma once
// The number forms of the song text writer.

#include <string>

namespace track::serialize {

// The shortest decimal that reads back to the same f32, never in exponent form; "-0" for
// negative zero; "inf", "-inf" and "NaN" for the non-finite values.
std::string plain_float(float v);
// Whole values as a saturated 64-bit integer (so -0 is "0"), else plain_float.
std::string trim_float(float v);

}  // namespace track::serialize
