#pragma once
// Test support: songs whose placements multiply.

#include <algorithm>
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

// Layer q places layer p `times` times a thousandth of a beat apart; p holds one note of
// `beats` beats of the sound pad, whose release is half a second. At 120 bpm each
// placement sounds beats / 2 + 0.5 seconds.
inline std::string long_note_song(int times, int beats) {
  std::string text = "# Songs\n## s\n@tempo 120\n@layer q\n# Layers\n## p\npad 0 0 " + std::to_string(beats) + "\n## q\n";
  for (int t = 0; t < times; ++t) {
    std::string frac = std::to_string(t);
    frac = std::string(3 - std::min<std::size_t>(3, frac.size()), '0') + frac;
    text += "subtrack p 0." + frac + "\n";
  }
  return text + "# Sounds\n## pad\nsine 1\n@release 0.5\n";
}

}  // namespace track::test_songs
