#pragma once
// The most the client holds in memory: an answer text of the service, and a file it
// downloads or uploads.

#include <cstddef>

namespace viggle {

inline constexpr std::size_t kAnswerLimit = std::size_t{10} << 20;
inline constexpr std::size_t kFileLimit = std::size_t{512} << 20;
// The deepest nesting of arrays and objects read in an answer; the service's records nest
// four deep at most.
inline constexpr std::size_t kAnswerDepth = 64;

}  // namespace viggle
