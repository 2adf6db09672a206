#pragma once
// Test support: songs that `check` and `render` both refuse, with the line and the reason.

#include <string>
#include <vector>

namespace track::test_songs {

struct RefusedSong {
  std::string text;     // the song file; "{dir}" stands for its folder
  std::string line;     // "line {n}: {reason}", the reason's "{dir}" as in the text
  std::string library;  // a second file, lib.track, beside it; the refusal is then in it
};

inline std::vector<RefusedSong> refused_songs() {
  const std::string beep = "# Sounds\n## beep\nsine 1\n";
  const std::string looped = "# Layers\n## a\n@loop 2\nbeep 0 0 1\n" + beep;
  return {
      {"# Songs\n## s\n@tempo 120\n@layer nothere\n", "line 4: unknown layer 'nothere'", ""},
      {"# Songs\n## s\n@layer a\n# Layers\n## a\nbeep 0 0 1\nnosound 0 0 1\n" + beep,
       "line 7: unknown sound 'nosound'", ""},
      {"# Songs\n## s\n@layer a\n# Layers\n## a\nmotif nomotif 0 beep\n" + beep, "line 6: unknown motif 'nomotif'", ""},
      {"# Songs\n## s\n@layer a\n# Layers\n## a\nbeep 0 0 1\n@effect reverb nopreset\n" + beep,
       "line 7: unknown reverb 'nopreset'", ""},
      {"# Songs\n## s\n@layer a\n# Layers\n## a\n@tuning notuning\nbeep 0 0 1\n" + beep,
       "line 6: unknown tuning 'notuning'", ""},
      {"# Songs\n## s\n@layer a\n# Layers\n## a\nsubtrack b 0 tuning notuning\n## b\nbeep 0 0 1\n" + beep,
       "line 6: unknown tuning 'notuning'", ""},
      {"# Songs\n## s\n@layer a\n# Layers\n## a\nsubtrack nolayer 0\n", "line 6: unknown layer 'nolayer'", ""},
      {"# Songs\n## s\n@layer a\n# Layers\n## a\nsubtrack b 4 nosound\n## b\nbeep 0 0 1\n" + beep,
       "line 6: unknown sound 'nosound'", ""},
      {"# Songs\n## s\n@layer a\n# Layers\n## a\nmotif m 0 beep snap noscale\n# Motifs\n## m\n0 0 1\n" + beep,
       "line 6: unknown scale 'noscale'", ""},
      {"# Songs\n## s\n@layer a\n# Layers\n## a\nbuzz 0 0 1\n# Sounds\n## buzz\nsine 1\nnowave 0.5\n",
       "line 10: unknown wave 'nowave'", ""},
      {"# Songs\n## s\n@layer a\n# Layers\n## a\nkick 0 0 1\n# Sounds\n## kick\n@sample \"missing.wav\"\n",
       "line 9: could not open audio file '{dir}/missing.wav': No such file or directory", ""},
      {"# Songs\n## s\n@layer a\n# Layers\n## a\nkick 0 0 1\n# Sounds\n## kick\n@sample nosample\n",
       "line 9: unknown sample 'nosample'", ""},
      {"# Songs\n## s\n@layer a\n# Layers\n## a\nkick 0 0 1\n# Sounds\n## kick\n@sample k\n# Samples\n## k\n\n"
       "@file \"gone.wav\"\n",
       "line 13: could not open audio file '{dir}/gone.wav': No such file or directory", ""},
      {"# Songs\n## s\n@layer a\n# Layers\n## a\n@loop 0\nbeep 0 0 1\n" + beep,
       "line 6: layer 'a' loops over 0 beats, less than one frame", ""},
      {"# Songs\n## s\n@tempo 60 1\n@layer a\n" + looped,
       "line 3: the tempo falls to 0 bpm or below by beat 2, which layer 'a' reaches", ""},
      {"# Songs\n## s\n@tempo 200\n@signature 3\n@tempo 120 59\n@layer a\n" + looped,
       "line 5: the tempo falls to 0 bpm or below by beat 2, which layer 'a' reaches", ""},
      {"# Songs\n## s\n@tempo 90 1\n@layer a\n" + looped,
       "line 3: the tempo falls to 0 bpm or below by beat 2, which layer 'a' reaches", ""},
      {"# Songs\n## s\n@tempo 1e5 1\n@layer a\n" + looped,
       "line 3: the tempo falls to 0 bpm or below by beat 2, which layer 'a' reaches", ""},
      // The note ends inside ten minutes; its release does not.
      {"# Songs\n## s\n@length 1000\n@layer a\n# Layers\n## a\npad 1199 0 0.9\n# Sounds\n## pad\nsine 1\n@release 2\n",
       "line 6: layer 'a' would be longer than 10 minutes", ""},
      {"@import lib.track\n# Songs\n## s\n@layer a\n", "line 5: unknown sound 'nosound'",
       "# Layers\n## a\n\nbeep 0 0 1\nnosound 0 0 1\n" + beep},
  };
}

}  // namespace track::test_songs
