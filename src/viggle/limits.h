#pragma once
// The most the client holds in memory: an answer text of the service, and a file it
// downloads or uploads.

#include <cstddef>

namespace viggle {

inline constexpr std::size_t kAnswerLimit = std::size_t{10} << 20;
inline constexpr std::size_t kFileLimit = std::size_t{512} << 20;

}  // namespace viggle
