#pragma once
// Saturating float-to-integer conversion: the one place such casts happen.

#include <limits>
#include <type_traits>

namespace common {

// Truncates toward zero; NaN gives 0, values below the type's range give its minimum
// (0 for unsigned types), values above it give its maximum.
template <class Int, class Float>
constexpr Int saturating_cast(Float v) {
  static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
  if (v != v) return 0;
  // Both limits of a two's-complement type are exactly representable or round up to a
  // power of two, so these comparisons are exact at the edges.
  constexpr Float lo = static_cast<Float>(std::numeric_limits<Int>::min());
  constexpr Float hi = static_cast<Float>(std::numeric_limits<Int>::max());
  if (v <= lo) return std::numeric_limits<Int>::min();
  if (v >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

}  // namespace common

#include <bit>
#include <cstdint>

namespace common {

// A key whose integer order is the IEEE total order of floats: -NaN < -inf < ... < -0.0
// < +0.0 < ... < +inf < +NaN.
constexpr int32_t total_order_key(float v) {
  const int32_t bits = std::bit_cast<int32_t>(v);
  return bits ^ static_cast<int32_t>(static_cast<uint32_t>(bits >> 31) >> 1);
}
constexpr int64_t total_order_key(double v) {
  const int64_t bits = std::bit_cast<int64_t>(v);
  return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}
// a < b under the total order.
template <class Float>
constexpr bool total_less(Float a, Float b) {
  return total_order_key(a) < total_order_key(b);
}

}  // namespace common
