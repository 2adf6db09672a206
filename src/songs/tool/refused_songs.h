#pragma once
// Test support: songs that `check` and `render` both refuse, with the line and the reason.

#include <string>
#include <vector>

namespace track::test_songs {

// A file put beside the song: these bytes, or with `seconds`, a silent WAV that long.
struct SideFile {
  std::string name;
  std::string bytes;
  double seconds = 0;
};

struct RefusedSong {
  std::string text;     // the song file; "{dir}" stands for its folder
  std::string line;     // "line {n}: {reason}", or the reason alone where no line holds it; "{dir}" as in the text
  std::string library;  // a second file, lib.track, beside it; the refusal is then in it
  std::vector<SideFile> files = {};
  // Refused by the preparation of the audio library (samples decoded, layers flattened and
  // measured, the song's frames counted), which the song library's own check does not make.
  bool prepared = false;
};

// What the decoders say of bytes that are no recording.
inline const std::string kUndecodable = "Invalid data found when processing input";
// A song that would render no frames, which no line holds.
inline const std::string kNoFrames = "the song renders no frames";

inline std::vector<RefusedSong> refused_songs() {
  const std::string beep = "# Sounds\n## beep\nsine 1\n";
  // Layer a plays one note on kick, whose @sample line holds `sample` (at line 9).
  const auto kicked = [](const std::string& sample) {
    return "# Songs\n## s\n@layer a\n# Layers\n## a\nkick 0 0 1\n# Sounds\n## kick\n@sample " + sample + "\n";
  };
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
      // A layer that places itself, directly or through another.
      {"# Songs\n## s\n@layer a\n# Layers\n## a\nbeep 0 0 1\nsubtrack a 1\n" + beep, "line 7: cyclic subtrack 'a'", "",
       {}, true},
      {"# Songs\n## s\n@layer a\n# Layers\n## a\nsubtrack b 1\n## b\nbeep 0 0 1\nsubtrack a 2\n" + beep,
       "line 6: cyclic subtrack 'b'", "", {}, true},
      {"@import lib.track\n# Songs\n## s\n@layer a\n", "line 4: cyclic subtrack 'a'",
       "# Layers\n## a\nbeep 0 0 1\nsubtrack a 1\n" + beep, {}, true},
      // Sample files that open but do not decode, named by a sound or by a Samples entry.
      {kicked("\"empty.wav\""), "line 9: could not decode audio file '{dir}/empty.wav': " + kUndecodable, "",
       {{"empty.wav", ""}}, true},
      {kicked("\"noise.wav\""), "line 9: could not decode audio file '{dir}/noise.wav': " + kUndecodable, "",
       {{"noise.wav", std::string("RIFF\x13\x7f\x00\x00WAVEjunk\x8a\x01\xfe\x00\x7f", 21) + std::string(600, '\xa5')}}, true},
      {kicked("k") + "# Samples\n## k\n@file \"notes.wav\"\n",
       "line 12: could not decode audio file '{dir}/notes.wav': " + kUndecodable, "",
       {{"notes.wav", "these are my notes, not a recording\n"}}, true},
      // Any zone the sound can pick is decoded, not only those its notes pick.
      {kicked("\"k.wav\" @0..12\n@sample \"empty.wav\" @13..24"),
       "line 10: could not decode audio file '{dir}/empty.wav': " + kUndecodable, "",
       {{"k.wav", "", 0.5}, {"empty.wav", ""}}, true},
      // 20 s of a sample from beat 1190 at 120 bpm (595 s).
      {"# Songs\n## s\n@tempo 120\n@layer a\n# Layers\n## a\namb 1190 0 1\n# Sounds\n## amb\n@sample \"amb.wav\"\n",
       "line 6: layer 'a' would be longer than 10 minutes", "", {{"amb.wav", "", 20}}, true},
      // Songs of layers that sound nothing: a ramp over no length, no note, notes that end
      // before they start or last no frame, every layer muted.
      {"# Songs\n## s\n@tempo 60 120\n@length 0\n@layer a\n# Layers\n## a\nbeep 0 0 1\n" + beep, kNoFrames, "", {},
       true},
      {"# Songs\n## s\n@tempo 60 120\n@length -5\n@layer a\n# Layers\n## a\nbeep 0 0 1\n" + beep, kNoFrames, "", {},
       true},
      {"# Songs\n## s\n@tempo 60 120\n@length nan\n@layer a\n# Layers\n## a\nbeep 0 0 1\n" + beep, kNoFrames, "", {},
       true},
      {"# Songs\n## s\n@tempo 60 120\n@length 1e-30\n@layer a\n# Layers\n## a\nbeep 0 0 1\n" + beep, kNoFrames, "",
       {}, true},
      {"# Songs\n## s\n@layer a\n# Layers\n## a\n", kNoFrames, "", {}, true},
      {"# Songs\n## s\n@layer a\n# Layers\n## a\nbeep 0 0 -1\n" + beep, kNoFrames, "", {}, true},
      {"# Songs\n## s\n@layer a\n# Layers\n## a\nbeep 0 0 0\nbeep 1 0 nan\n" + beep, kNoFrames, "", {}, true},
      {"# Songs\n## s\n@layer a\n@layer b\n# Layers\n## a\n@mute true\nbeep 0 0 1\n## b\n@mute true\nbeep 0 0 1\n" +
           beep,
       kNoFrames, "", {}, true},
  };
}

}  // namespace track::test_songs
