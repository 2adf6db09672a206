#pragma once
// Fixed-seed mutation of test inputs: flipped bytes, cuts, dropped and repeated runs,
// odd numbers where digits stand.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace mesh::testing {

class Lcg {
 public:
  explicit Lcg(uint64_t seed) : state_(seed) {}
  uint32_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 33);
  }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }

 private:
  uint64_t state_;
};

inline constexpr const char* kHuge[] = {"4294967295", "4294967296", "99999999999999999999", "-1", "1e39", "nan", "\"", "#"};

inline std::string mutate(const std::string& input, Lcg& rng) {
  std::string s = input;
  const int edits = 1 + static_cast<int>(rng.below(4));
  for (int e = 0; e < edits && !s.empty(); ++e) {
    const std::size_t at = rng.below(s.size());
    switch (rng.below(6)) {
      case 0:  // flip a byte
        s[at] = static_cast<char>(s[at] ^ static_cast<char>(1u << rng.below(8)));
        break;
      case 1:  // cut the rest
        s.resize(at);
        break;
      case 2:  // drop a run
        s.erase(at, 1 + rng.below(16));
        break;
      case 3: {  // a huge or odd number where a digit stands
        const std::size_t digit = s.find_first_of("0123456789", at);
        if (digit != std::string::npos) s.replace(digit, 1, kHuge[rng.below(std::size(kHuge))]);
        break;
      }
      case 4:  // repeat a piece
        s.insert(at, s.substr(rng.below(s.size()), 1 + rng.below(40)));
        break;
      default:  // a random byte
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(rng.below(256)));
        break;
    }
  }
  return s;
}

}  // namespace mesh::testing
