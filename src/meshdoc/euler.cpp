/*
 * Converts between rotors and triples of angles in turns. The way to angles starts from a
 * trigonometric estimate, then passes the triple through both conversions until it repeats itself
 * exactly or enters a cycle, so that float rounding no longer moves the result. A cycle is settled
 * by its least triple; if neither happens, a short search around the estimate follows.
 */
#include "meshdoc/euler.h"

#include <cmath>
#include <limits>
#include <vector>

#include "common/numeric.h"

namespace mesh::parser::euler {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

float turns(double radians) {
  const float t = static_cast<float>(radians / kTwoPi);
  // Also turns -0 into +0, since fabs(-0) is below the cutoff.
  if (std::fabs(t) < 1e-7f) return 0.0f;  // NaN fails the test and stays
  return t;
}

// The first estimate of the angles of a rotor.
std::array<float, 3> decompose(const rotor::Rotor& r) {
  const double S = r.scalar, B = r.xy, A = -static_cast<double>(r.xz), D = r.yz;
  const double t = std::fma(A, A, B * B);
  const double c = std::fma(t, -2.0, 1.0);
  const double y = 2.0 * std::fma(D, A, B * S);
  const double X = std::fma(D, B, -(S * A));
  const double h = std::hypot(c, y);
  const double b = std::atan2(-2.0 * X, h);
  double a = 0, c_angle = 0;
  // For a unit rotor h nears zero when the second angle nears a quarter turn, and both arguments
  // of the third angle's atan2 vanish with it. NaN fails this test too, so its third angle becomes
  // 0.
  if (h > 1e-9) {
    const double t2 = std::fma(D, D, A * A);
    a = std::atan2(2.0 * std::fma(A, B, S * D), std::fma(t2, -2.0, 1.0));
    c_angle = std::atan2(y, c);
  } else {
    a = std::atan2(2.0 * std::fma(D, A, -(B * S)), 2.0 * std::fma(D, B, S * A));
    c_angle = 0;
  }
  return {turns(a), turns(b), turns(c_angle)};
}

bool same(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  // NaN equals nothing, so a triple holding one never settles and uses up every round.
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

std::array<float, 3> round_trip(const std::array<float, 3>& t) { return decompose(euler_turns_to_rotor(t)); }

bool less(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  for (int i = 0; i < 3; ++i) {
    const auto ka = common::total_order_key(a[i]), kb = common::total_order_key(b[i]);
    if (ka != kb) return ka < kb;
  }
  return false;
}

std::array<float, 3> neighbours(float v) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  return {v, std::nextafter(v, -inf), std::nextafter(v, inf)};
}

}  // namespace

rotor::Rotor euler_turns_to_rotor(std::array<float, 3> angles) {
  // Turns times pi is half the angle in radians: 0.25 gives pi / 4, so {0.25, 0, 0} yields 0.7071
  // for both scalar and yz.
  const double ha = static_cast<double>(angles[0]) * kPi, hb = static_cast<double>(angles[1]) * kPi,
               hc = static_cast<double>(angles[2]) * kPi;
  const double cx = std::cos(ha), sx = std::sin(ha);
  const double cy = std::cos(hb), sy = std::sin(hb);
  const double cz = std::cos(hc), sz = std::sin(hc);
  const double p0 = cx * cy, pxy = -(sx * sy), pxz = -(cx * sy), pyz = sx * cy;
  const double scalar = p0 * cz - pxy * sz;
  const double xy = p0 * sz + pxy * cz;
  const double xz = pxz * cz - pyz * sz;
  const double yz = pxz * sz + pyz * cz;
  return rotor::Rotor{static_cast<float>(scalar), static_cast<float>(xy), static_cast<float>(xz),
                      static_cast<float>(yz)};
}

std::array<float, 3> canonical(std::span<const std::array<float, 3>> triples) {
  // Needs at least one triple, because front() is read unconditionally.
  std::array<float, 3> best = triples.front();
  for (const auto& t : triples) {
    if (less(t, best)) best = t;
  }
  return best;
}

std::array<float, 3> rotor_to_euler_turns(const rotor::Rotor& r) {
  const std::array<float, 3> first = decompose(r);
  std::vector<std::array<float, 3>> history{first};
  std::array<float, 3> current = first;
  for (int round = 0; round < 1024; ++round) {
    const std::array<float, 3> next = round_trip(current);
    if (same(next, current)) return next;
    // The last entry is current, already compared above. With history {p, q, r} and next equal to
    // q, the cycle is {q, r}; its least member is the same wherever the rounds entered it.
    for (std::size_t k = 0; k + 1 < history.size(); ++k) {
      if (same(next, history[k])) return canonical(std::span(history).subspan(k));
    }
    history.push_back(next);
    current = next;
  }
  // Tries the estimate itself first, then values one float step away in each component, 27 triples
  // at most.
  for (float a : neighbours(first[0])) {
    for (float b : neighbours(first[1])) {
      for (float c : neighbours(first[2])) {
        const std::array<float, 3> t{a, b, c};
        if (same(round_trip(t), t)) return t;
      }
    }
  }
  return first;
}

}  // namespace mesh::parser::euler
