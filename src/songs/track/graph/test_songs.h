#pragma once
// Test support: songs whose placements multiply.

#include <string>

namespace track::test_songs {

// Layers l1 ... l{depth}, each placing the next `times` times a thousandth of a beat apart
// (`subtrack l2 0.000`, `0.001`, ...); the last one placed holds one note of the sound beep.
inline std::string multiplying_song(int depth, int times) {
  std::string text = "# Songs\n## s\n@layer l1\n# Layers\n";
  for (int i = 1; i <= depth; ++i) {
    text += "## l" + std::to_string(i) + "\n";
    for (int t = 0; t < times; ++t) text += "subtrack l" + std::to_string(i + 1) + " 0.00" + std::to_string(t) + "\n";
  }
  return text + "## l" + std::to_string(depth + 1) + "\nbeep 0 0 1\n# Sounds\n## beep\nsine 1\n";
}

}  // namespace track::test_songs
