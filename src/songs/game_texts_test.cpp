// The game's ten song texts and the six libraries against the tables they are written
// from, and their round trip through the writer.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "songs/track/format/source.h"
#include "songs/track/format/values.h"
#include "songs/track/graph/placed_count.h"
#include "songs/track/graph/program.h"

namespace game_texts_test {

namespace {

using track::SongDocument;
using track::SongProgram;
namespace source = track::format::source;

// One expected sound, kept in pieces of its text form so that the test can rebuild the lines and
// hand them to song::Sound::parse. `source` is a name text_of accepts, a std: library or a game
// text. The directives are written without the @ that the test puts in front.
struct SoundRow {
  const char* source;
  const char* name;
  const char* waves;  // "none" for a sound without harmonics
  const char* directives;
};
// One expected layer of a program. Every cell stays text and is cut up by the layer test: ';'
// between entries, spaces between fields, '|' before a trim. An empty cell is a claim too: a row
// without echo, notes or motifs says that the layer has none.
struct LayerRow {
  const char* program;
  const char* name;
  const char* volume;  // a number or "param <name> <scale>"
  const char* loop;
  const char* echo;    // "time feedback mix" or empty
  const char* notes;   // "sound start pitch duration; ..."
  const char* motifs;  // "motif start sound [transpose t] [|from count]; ..."
};
// One expected motif, its notes timed from the motif's own start. `source` is the text that
// declares it, which is the shared sounds.track or a single song's file. The notes carry no sound,
// since the layer entry that places a motif names one.
struct MotifRow {
  const char* source;
  const char* name;
  const char* notes;  // "start pitch duration; ..."
};
// One expected program. `param` is empty or the single parameter its song declares; the layers
// that bind their volume to it repeat the name in their volume cell, as roam_Beat does with "param
// speed 0.7".
struct ProgramRow {
  const char* name;
  int tempo;
  const char* param;
  const char* title;
};

// The tables of every sound of the game texts and the libraries: source, sound, wave lines, directives.
const SoundRow kSoundRows[] = {
    {"std:orchestral", "lead", "sine 1; sine@2 0.5; sine@1.5 0.15", "attack 0.01; decay 0.8 ease-out; volume 0.42"},
    {"std:orchestral", "marimba", "sine 1; sine@2 0.4", "attack 0.004; decay 0.5 ease-out; volume 0.5"},
    {"std:orchestral", "glock", "sine 1; sine@2 0.6; sine@4 0.25", "attack 0.002; decay 1.8 ease-out; volume 0.26"},
    {"std:orchestral", "pluck", "triangle 1; sine@2 0.3", "attack 0.005; decay 0.7 ease-out; volume 0.4"},
    {"std:orchestral", "pad", "sine 1; triangle@0.5 0.5; triangle 0.2", "attack 0.5 ease-in; decay 3 ease-out; volume 0.2"},
    {"std:orchestral", "bass", "triangle 1; triangle@0.5 0.6", "attack 0.01; decay 0.6 ease-out; volume 0.5"},
    {"std:orchestral", "drone", "triangle 1; triangle@0.5 0.7; soft_square 0.15", "distortion 1.5; attack 0.3 ease-in; decay 2.5 ease-out; volume 0.3"},
    {"std:orchestral", "reed", "soft_square 1; sine@2 0.3; sine@1.5 0.2", "distortion 1.2; attack 0.04; decay 1 ease-out; volume 0.3"},
    {"std:orchestral", "flute", "sine 1; sine@2 0.12", "attack 0.04; decay 0.5 ease-out; volume 0.4"},
    {"std:orchestral", "sax", "sine 0.55; soft_square 0.3; sine@2 0.12; sine@1.5 0.12", "attack 0.05; decay 0.7 ease-out; volume 0.32"},
    {"std:orchestral", "piano", "sine 0.7; triangle 0.2; sine@2 0.12", "attack 0.002; decay 1.2 ease-out; volume 0.4"},
    {"std:orchestral", "panflute", "sine 1; sine@2 0.12; sine@3 0.06", "attack 0.03; decay 0.3 ease-out; volume 0.42"},
    {"std:orchestral", "horn", "soft_square 0.8; sine@2 0.25; triangle@0.5 0.4", "distortion 1.4; attack 0.08; decay 0.4 ease-out; sustain 0.85; volume 0.38"},
    {"std:orchestral", "strings", "saw 0.35; triangle 0.5; sine@2 0.2", "attack 0.25 ease-in; decay 1.2 ease-out; sustain 0.6; volume 0.25"},
    {"std:orchestral", "timpani", "sine@0.5 1", "attack 0.001; decay 0.5 ease-out; noise 0.15; slide 8 0.12; volume 0.8"},
    {"std:chiptune", "pulse1", "soft_square 1", "decay 0.4 ease-out; volume 0.3"},
    {"std:chiptune", "pulse2", "soft_square 1; sine@2 0.2", "decay 0.3 ease-out; volume 0.28"},
    {"std:chiptune", "tri_bass", "triangle 1; triangle@0.5 0.5", "volume 0.5"},
    {"std:chiptune", "blip", "soft_square 1", "decay 0.12 ease-out; volume 0.3"},
    {"std:chiptune", "arp", "saw 1", "decay 0.2 ease-out; volume 0.25"},
    {"std:chiptune", "lead_saw", "saw 1; sine@1.5 0.2", "decay 0.5 ease-out; volume 0.28"},
    {"std:chiptune", "noise_hit", "soft_square 0.2", "decay 0.1 ease-out; noise 0.8; volume 0.3"},
    {"std:drums", "kick", "sine 1", "decay 0.25 ease-out; slide 5 0.04; volume 0.9"},
    {"std:drums", "tom", "sine 1", "decay 0.35 ease-out; slide 12 0.15; volume 0.7"},
    {"std:drums", "snare", "soft_square 0.5", "decay 0.18 ease-out; noise 0.9; volume 0.6"},
    {"std:drums", "clap", "soft_square 0.2", "decay 0.14 ease-out; noise 1; volume 0.5"},
    {"std:drums", "rim", "soft_square 0.4", "decay 0.06 ease-out; noise 0.5; volume 0.4"},
    {"std:drums", "hihat", "soft_square 0.1", "decay 0.05 ease-out; noise 1; volume 0.35"},
    {"std:drums", "openhat", "soft_square 0.1", "decay 0.3 ease-out; noise 1; volume 0.3"},
    {"std:electronic", "pulse", "triangle 0.9; triangle@0.5 0.5", "attack 0.004; decay 0.08 ease-out; sustain 0.9; volume 0.5"},
    {"std:electronic", "grit", "saw 0.85; triangle@0.5 0.4", "distortion 1.3; attack 0.003; decay 0.05 ease-out; sustain 0.9; volume 0.45"},
    {"std:electronic", "stab", "soft_square 0.7; saw 0.4; sine@2 0.2", "distortion 1.1; attack 0.002; decay 0.12 ease-out; volume 0.42"},
    {"std:electronic", "razor", "saw 0.7; soft_square 0.25; sine@2 0.15", "distortion 0.6; attack 0.01; decay 0.3 ease-out; sustain 0.8; vibrato 6 0.06; volume 0.38"},
    {"std:electronic", "ping", "sine 0.6; triangle 0.4; sine@2 0.25", "attack 0.001; decay 0.16 ease-out; volume 0.3"},
    {"std:electronic", "boom", "sine@0.5 1; triangle@0.5 0.45", "attack 0.005; decay 1.4 ease-out; noise 0.08; volume 0.5"},
    {"std:electronic", "riser", "saw 0.3", "attack 3.2 ease-in; decay 0.4 ease-out; noise 0.8; volume 0.32"},
    {"std:japanese", "koto", "triangle 0.7; sine 0.4; sine@2 0.25; sine@4 0.08", "attack 0.002; decay 1.1 ease-out; volume 0.42"},
    {"std:japanese", "shamisen", "saw 0.5; soft_square 0.2; sine@2 0.2", "distortion 0.4; attack 0.001; decay 0.28 ease-out; volume 0.4"},
    {"std:japanese", "shaku", "sine 1; sine@2 0.12", "attack 0.09; decay 0.5 ease-out; sustain 0.85; noise 0.18; vibrato 4.5 0.18; volume 0.42"},
    {"std:japanese", "furin", "sine 1; sine@2.67 0.35; sine@4.2 0.18", "attack 0.001; decay 3 ease-out; volume 0.3"},
    {"std:japanese", "taiko", "sine@0.2 1", "attack 0.001; decay 0.3 ease-out; noise 0.1; slide 10 0.09; volume 0.85"},
    {"sounds.track", "dr_twang", "saw 0.45; triangle 0.35; hard_square 0.2 duty 0.25", "filter 1500 3200 0.14 ease-out; attack 0.002; decay 0.05; release 0.7 ease-out; vibrato 5.5 0.08; volume 0.4"},
    {"sounds.track", "dr_lead", "triangle 0.5; saw 0.3; sine 0.2", "attack 0.04; release 0.3; vibrato 5 0.2; filter 2600; volume 0.3"},
    {"sounds.track", "dr_horn", "saw 0.55; soft_square 0.45", "attack 0.07; release 0.3; filter 1600 1200 0.25 ease-out; vibrato 5 0.1; volume 0.28"},
    {"sounds.track", "dr_bass", "sine 0.6; saw 0.4", "attack 0.005; decay 0.4 ease-out; distortion 0.2; volume 0.55"},
    {"sounds.track", "dr_pulse", "saw 0.6; hard_square 0.4 duty 0.5", "attack 0.003; decay 0.1; distortion 0.3; filter 900 600 0.1; volume 0.4"},
    {"sounds.track", "dr_kick", "sine 1", "slide 18 0.07; attack 0.001; decay 0.3 ease-out; volume 0.9"},
    {"sounds.track", "dr_snare", "soft_square 0.35", "noise 0.9; attack 0.001; decay 0.16 ease-out; volume 0.55"},
    {"sounds.track", "dr_tom", "sine 1", "slide 7 0.12; attack 0.001; decay 0.3 ease-out; volume 0.7"},
    {"sounds.track", "dr_hat", "soft_square 0.1", "noise 1; attack 0.001; decay 0.04 ease-out; volume 0.25"},
    {"sounds.track", "dr_open", "soft_square 0.1", "noise 1; attack 0.001; decay 0.25 ease-out; volume 0.2"},
    {"sounds.track", "dr_tick", "hard_square 0.5 duty 0.125; sine 0.5", "attack 0.001; decay 0.04; volume 0.2"},
    {"sounds.track", "dr_pad", "triangle 0.55; sine 0.35; saw 0.1", "attack 0.5; release 1.2; filter 1400; volume 0.22"},
    {"sounds.track", "dr_drone", "saw 0.5; sine 0.5", "attack 1.0; release 1.5; filter 500; volume 0.3"},
    {"sounds.track", "dr_bell", "sine 0.8; triangle 0.2", "attack 0.003; decay 1.2 ease-out; volume 0.3"},
    {"sounds.track", "dr_glass", "sine 0.7; triangle 0.3", "attack 0.06; release 1.0; vibrato 3 0.08; volume 0.22"},
    {"sounds.track", "dr_pluck", "sine 0.7; triangle 0.3", "attack 0.002; decay 0.5 ease-out; volume 0.4"},
    {"sounds.track", "dr_air", "sine 0.05", "noise 0.95; attack 0.6; release 1.2; filter 1200; volume 0.1"},
    {"sfx.track", "ui", "sine 0.55; triangle 0.45", "attack 0.002; decay 0.1 ease-out; detune 0.15; volume 0.4"},
    {"sfx.track", "ui_low", "sine 0.6; triangle 0.4", "attack 0.002; decay 0.12 ease-out; slide -5 0.06; volume 0.4"},
    {"sfx.track", "chime", "sine 0.8; triangle 0.2", "attack 0.003; decay 1.4 ease-out; volume 0.4"},
    {"sfx.track", "ping", "sine 0.7; hard_square 0.3 duty 0.25", "attack 0.001; decay 0.25 ease-out; volume 0.3"},
    {"sfx.track", "blip", "soft_square 0.5; triangle 0.5", "attack 0.002; decay 0.05; detune 1.2; vol-jitter 0.2; volume 0.22"},
    {"sfx.track", "step", "sine 0.2", "noise 0.8; attack 0.002; decay 0.09 ease-out; filter 1100; detune 3; vol-jitter 0.3; volume 0.5"},
    {"sfx.track", "clunk", "sine 0.5; triangle 0.2", "noise 0.3; slide 5 0.04; attack 0.001; decay 0.12 ease-out; filter 1500; volume 0.6"},
    {"sfx.track", "pop", "saw 0.5", "noise 0.5; slide 12 0.05; attack 0.001; decay 0.1 ease-out; distortion 0.6; filter 2200; detune 2; volume 0.45"},
    {"sfx.track", "thud", "sine 0.9", "noise 0.2; slide 10 0.08; attack 0.001; decay 0.35 ease-out; filter 1200; volume 0.9"},
    {"sfx.track", "hit", "saw 0.5", "noise 0.5; slide 14 0.05; attack 0.001; decay 0.22 ease-out; distortion 0.5; filter 3500; volume 0.55"},
    {"sfx.track", "alarm", "hard_square 0.6 duty 0.5; sine 0.4", "attack 0.005; decay 0.12; volume 0.28"},
    {"sfx.track", "whoosh", "sine 0.05", "noise 1; attack 0.08; decay 0.8 ease-out; filter 3000 -2600 0.6 ease-in; volume 0.7"},
    {"sfx.track", "boost", "saw 0.4", "noise 0.6; slide -10 0.35 ease-out; attack 0.03; decay 0.7 ease-out; distortion 0.6; filter 2400 -1600 0.4 ease-in; volume 0.75"},
    {"sfx.track", "boom", "sine 0.7; saw 0.2", "noise 0.6; slide 14 0.4; attack 0.002; decay 1.5 ease-out; distortion 0.6; filter 1500 3500 0.6 ease-out; volume 0.95"},
    {"sfx.track", "debris", "sine 0.02", "noise 1; attack 0.01; decay 0.7 ease-out; filter 2500 1500 0.5 ease-out; vol-jitter 0.3; volume 0.4"},
    {"sfx.track", "screech", "saw 0.5; hard_square 0.3 duty 0.25; soft_square 0.2", "slide 9 0.9 ease-out; vibrato 17 0.7; attack 0.02; decay 0.9 ease-out; distortion 0.8; filter 5500; volume 0.3"},
    {"sfx.track", "ignite", "saw 0.5; sine 0.4", "noise 0.5; slide -9 1.1 ease-out; attack 0.5 ease-in; decay 1.6 ease-out; distortion 0.5; filter 800 600 1.2; volume 0.85"},
    {"sfx.track", "grind", "saw 0.15", "noise 1; attack 0.1; decay 1.0 ease-out; vibrato 13 0.5; filter 700 300 0.8; volume 0.5"},
    {"sfx.track", "fanfare", "triangle 0.45; saw 0.3; sine 0.25", "attack 0.01; decay 0.5 ease-out; release 0.5; vibrato 5 0.08; filter 3000; volume 0.4"},
    {"sfx.track", "sorrow", "triangle 0.5; sine 0.5", "attack 0.03; decay 0.8 ease-out; release 0.7; slide -2 0.5; vibrato 4 0.15; volume 0.4"},
    {"sfx.track", "engine_core", "saw 0.5; soft_square 0.3; sine 0.3", "attack 0.3; release 0.3; distortion 0.5; filter 1100; volume 0.6"},
    {"sfx.track", "engine_roar", "none", "noise 1; attack 0.3; release 0.3; filter 450; volume 0.8"},
    {"sfx.track", "engine_boost", "saw 0.5", "noise 0.5; attack 0.2; release 0.3; distortion 0.9; filter 1700; volume 0.55"},
    {"sfx.track", "wind", "none", "noise 1; attack 0.3; release 0.3; filter 2600; volume 0.45"},
    {"sfx.track", "hiss", "none", "noise 1; attack 0.3; release 0.3; filter 7000; volume 0.3"},
};

// The rows of a program must stand in the order in which its song lists its layers, because the
// test collects the names row by row and compares the whole sequence. The loop lengths used, 4, 8
// and 32, all divide the song length of 32, so a layer's last pass ends together with the song.
const LayerRow kLayerRows[] = {
    {"title", "title_Air", "0.8", "32", "", "dr_air 0 0 32", ""},
    {"title", "title_Pad", "0.9", "32", "", "", "chord_minor 0 dr_pad transpose -12; chord_major 8 dr_pad transpose -16; chord_major 16 dr_pad transpose -21; chord_major 24 dr_pad transpose -14"},
    {"title", "title_Bass", "0.8", "32", "", "", "bass_walk 0 dr_bass transpose -24; bass_walk 8 dr_bass transpose -28; bass_walk 16 dr_bass transpose -21; bass_walk 24 dr_bass transpose -26"},
    {"title", "title_Arp", "0.45", "32", "0.357 0.35 0.3", "", "arp8 0 dr_twang transpose -12; arp8 8 dr_twang transpose -16; arp8 16 dr_twang transpose -21; arp8 24 dr_twang transpose -14"},
    {"title", "title_Bells", "0.6", "32", "0.714 0.4 0.3", "dr_bell 4 7 2; dr_bell 12 5 2; dr_bell 20 3 2; dr_bell 28 2 2", ""},
    {"title", "title_Lead", "0.85", "32", "0.536 0.35 0.25", "", "reda_theme 0 dr_lead; reda_theme 16 dr_twang"},
    {"roam", "roam_Air", "0.9", "32", "", "dr_air 0 0 32", ""},
    {"roam", "roam_Pad", "0.9", "32", "", "", "chord_minor 0 dr_pad transpose -12; chord_major 8 dr_pad transpose -16; chord_major 16 dr_pad transpose -14; chord_minor 24 dr_pad transpose -12"},
    {"roam", "roam_Bass", "0.8", "32", "", "", "bass_walk 0 dr_bass transpose -24; bass_walk 8 dr_bass transpose -28; bass_walk 16 dr_bass transpose -26; bass_walk 24 dr_bass transpose -24"},
    {"roam", "roam_Strum", "0.4", "32", "0.3125 0.35 0.3", "", "arp8 0 dr_twang transpose -12; arp8 8 dr_twang transpose -16; arp8 16 dr_twang transpose -14; arp8 24 dr_twang transpose -12"},
    {"roam", "roam_Lead", "0.85", "32", "0.469 0.35 0.25", "dr_lead 8 3 3; dr_lead 16 5 1.5; dr_lead 17.5 2 1.5", "roam_answer 0 dr_lead; reda_theme 24 dr_lead |0 5"},
    {"roam", "roam_Beat", "param speed 0.7", "4", "", "dr_kick 0 -33 0.5; dr_kick 1 -33 0.5; dr_kick 2 -33 0.5; dr_kick 3 -33 0.5; dr_snare 1 -12 0.25; dr_snare 3 -12 0.25; dr_hat 0.5 12 0.1; dr_hat 1.5 12 0.1; dr_hat 2.5 12 0.1; dr_hat 3.5 12 0.1", ""},
    {"roam", "roam_Pulse", "param speed 0.6", "32", "", "", "pulse8 0 dr_pulse transpose -24; pulse8 8 dr_pulse transpose -28; pulse8 16 dr_pulse transpose -26; pulse8 24 dr_pulse transpose -24"},
    {"drive", "drive_Drums", "0.9", "4", "", "dr_kick 0 -33 0.5; dr_kick 1 -33 0.5; dr_kick 2 -33 0.5; dr_kick 3 -33 0.5; dr_snare 1 -12 0.25; dr_snare 3 -12 0.25; dr_hat 0.5 12 0.1; dr_hat 1.5 12 0.1; dr_hat 2.5 12 0.1; dr_open 3.5 12 0.2", ""},
    {"drive", "drive_Fill", "0.8", "32", "", "dr_tom 30 -19 0.25; dr_tom 30.5 -14 0.25; dr_tom 31 -9 0.25; dr_tom 31.5 -14 0.25", ""},
    {"drive", "drive_Pulse", "0.9", "32", "", "", "pulse8 0 dr_pulse transpose -24; pulse8 8 dr_pulse transpose -24; pulse8 16 dr_pulse transpose -28; pulse8 24 dr_pulse transpose -26"},
    {"drive", "drive_Pad", "0.7", "32", "", "", "chord_minor 0 dr_pad transpose -12; chord_minor 8 dr_pad transpose -12; chord_major 16 dr_pad transpose -16; chord_major 24 dr_pad transpose -14"},
    {"drive", "drive_Riff", "0.8", "32", "0.217 0.3 0.2", "", "drive_riff 0 dr_twang transpose -12; drive_riff 8 dr_twang transpose -12"},
    {"drive", "drive_Stabs", "0.75", "32", "", "", "stab_major 16 dr_horn transpose -4; stab_major 17.5 dr_horn transpose -4; stab_major 19 dr_horn transpose -4; stab_major 20.5 dr_horn transpose -4; stab_major 24 dr_horn transpose -2; stab_major 25.5 dr_horn transpose -2; stab_major 27 dr_horn transpose -2; stab_major 28.5 dr_horn transpose -2"},
    {"boss", "boss_Drums", "0.9", "4", "", "dr_kick 0 -33 0.5; dr_kick 1.5 -33 0.5; dr_kick 2 -33 0.5; dr_kick 3.5 -33 0.5; dr_snare 1 -12 0.25; dr_snare 3 -12 0.25; dr_hat 0.25 12 0.1; dr_hat 0.5 12 0.1; dr_hat 0.75 12 0.1; dr_hat 1.25 12 0.1; dr_hat 1.75 12 0.1; dr_hat 2.25 12 0.1; dr_hat 2.5 12 0.1; dr_hat 2.75 12 0.1; dr_hat 3.25 12 0.1; dr_open 3.75 12 0.2", ""},
    {"boss", "boss_Toms", "0.85", "32", "", "dr_tom 14 -19 0.25; dr_tom 14.5 -14 0.25; dr_tom 15 -19 0.25; dr_tom 15.5 -14 0.25; dr_tom 30 -19 0.25; dr_tom 30.25 -14 0.25; dr_tom 30.5 -9 0.25; dr_tom 30.75 -19 0.25; dr_tom 31 -14 0.25; dr_tom 31.25 -9 0.25; dr_tom 31.5 -14 0.25; dr_tom 31.75 -9 0.25", ""},
    {"boss", "boss_Pulse", "1", "32", "", "", "pulse8 0 dr_pulse transpose -24; pulse8 8 dr_pulse transpose -23; pulse8 16 dr_pulse transpose -24; pulse8 24 dr_pulse transpose -26"},
    {"boss", "boss_Pad", "0.7", "32", "", "", "chord_minor 0 dr_pad transpose -12; chord_major 8 dr_pad transpose -11; chord_minor 16 dr_pad transpose -12; chord_major 24 dr_pad transpose -14"},
    {"boss", "boss_Riff", "0.85", "32", "0.197 0.3 0.2", "", "boss_riff 0 dr_twang transpose -12; boss_riff 16 dr_twang transpose -12"},
    {"boss", "boss_Stabs", "0.75", "32", "", "", "stab_major 8 dr_horn transpose -11; stab_major 9.5 dr_horn transpose -11; stab_major 11 dr_horn transpose -11; stab_major 24 dr_horn transpose -14; stab_major 25.5 dr_horn transpose -14; stab_major 27 dr_horn transpose -14"},
    {"boss", "boss_Tick", "0.6", "4", "", "dr_tick 0 12 0.1; dr_tick 0.5 12 0.1; dr_tick 1 12 0.1; dr_tick 1.5 12 0.1; dr_tick 2 12 0.1; dr_tick 2.5 12 0.1; dr_tick 3 12 0.1; dr_tick 3.5 12 0.1", ""},
    {"tense", "tense_Drone", "0.9", "32", "", "dr_drone 0 -24 16; dr_drone 16 -23 16", ""},
    {"tense", "tense_Heart", "0.8", "4", "", "dr_kick 0 -35 0.5; dr_kick 0.75 -35 0.5", ""},
    {"tense", "tense_Tick", "0.5", "4", "", "dr_tick 0 12 0.1; dr_tick 1 12 0.1; dr_tick 2 12 0.1; dr_tick 3 12 0.1", ""},
    {"tense", "tense_Glass", "0.5", "32", "0.577 0.45 0.35", "dr_glass 3 12 2; dr_glass 9 13 2; dr_glass 15 12 2; dr_glass 21 7 2; dr_glass 27 13 3", ""},
    {"tense", "tense_Pulse", "param alert 0.9", "32", "", "", "pulse8 0 dr_pulse transpose -24; pulse8 8 dr_pulse transpose -24; pulse8 16 dr_pulse transpose -23; pulse8 24 dr_pulse transpose -24"},
    {"tense", "tense_Drums", "param alert 0.9", "4", "", "dr_kick 0 -33 0.5; dr_kick 1 -33 0.5; dr_kick 2 -33 0.5; dr_kick 3 -33 0.5; dr_snare 1 -12 0.25; dr_snare 3 -12 0.25; dr_hat 0.5 12 0.1; dr_hat 1.5 12 0.1; dr_hat 2.5 12 0.1; dr_hat 3.5 12 0.1", ""},
    {"mystery", "mystery_Air", "1", "32", "", "dr_air 0 0 32", ""},
    {"mystery", "mystery_Drone", "0.9", "32", "", "dr_drone 0 -24 32", ""},
    {"mystery", "mystery_Bells", "0.55", "32", "0.909 0.5 0.4", "", "stars 2 dr_bell transpose 12; stars 18 dr_bell transpose 14"},
    {"mystery", "mystery_Glass", "0.6", "32", "1.364 0.4 0.35", "dr_glass 0 6 4; dr_glass 8 4 4; dr_glass 16 8 4; dr_glass 24 6 6", ""},
    {"mystery", "mystery_Beat", "0.4", "8", "", "dr_tom 0 -26 0.5; dr_tom 5 -26 0.5", ""},
    {"finale", "finale_Drums", "1", "4", "", "dr_kick 0 -33 0.5; dr_kick 1 -33 0.5; dr_kick 2 -33 0.5; dr_kick 3 -33 0.5; dr_snare 1 -12 0.25; dr_snare 3 -12 0.25; dr_snare 3.5 -12 0.25; dr_hat 0.5 12 0.1; dr_hat 1.5 12 0.1; dr_hat 2.5 12 0.1; dr_open 3.75 12 0.2", ""},
    {"finale", "finale_Toms", "0.9", "32", "", "dr_tom 15 -19 0.25; dr_tom 15.25 -14 0.25; dr_tom 15.5 -9 0.25; dr_tom 15.75 -4 0.25; dr_tom 31 -19 0.25; dr_tom 31.25 -14 0.25; dr_tom 31.5 -9 0.25; dr_tom 31.75 -4 0.25", ""},
    {"finale", "finale_Pulse", "0.95", "32", "", "", "pulse8 0 dr_pulse transpose -24; pulse8 8 dr_pulse transpose -28; pulse8 16 dr_pulse transpose -21; pulse8 24 dr_pulse transpose -26"},
    {"finale", "finale_Pad", "0.8", "32", "", "", "chord_minor 0 dr_pad transpose -12; chord_major 8 dr_pad transpose -16; chord_major 16 dr_pad transpose -21; chord_major 24 dr_pad transpose -14"},
    {"finale", "finale_Theme", "0.85", "32", "0.38 0.3 0.2", "", "reda_theme 0 dr_horn; reda_resolved 16 dr_horn"},
    {"finale", "finale_Counter", "0.55", "32", "0.19 0.3 0.2", "", "arp8 0 dr_twang; arp8 8 dr_twang transpose -4; arp8 16 dr_twang transpose -9; arp8 24 dr_twang transpose -2"},
    {"finale", "finale_Stabs", "0.7", "32", "", "", "stab_major 12 dr_horn transpose -4; stab_major 13.5 dr_horn transpose -4; stab_major 28 dr_horn transpose -2; stab_major 29.5 dr_horn transpose -2"},
    {"ending", "ending_Air", "0.7", "32", "", "dr_air 0 0 32", ""},
    {"ending", "ending_Pad", "0.95", "32", "", "", "chord_major 0 dr_pad transpose -12; chord_minor 8 dr_pad transpose -15; chord_major 16 dr_pad transpose -19; chord_major 24 dr_pad transpose -17"},
    {"ending", "ending_Bass", "0.7", "32", "", "", "bass_walk 0 dr_bass transpose -24; bass_walk 8 dr_bass transpose -27; bass_walk 16 dr_bass transpose -31; bass_walk 24 dr_bass transpose -29"},
    {"ending", "ending_Arp", "0.4", "32", "0.395 0.35 0.3", "", "arp8 0 dr_pluck transpose -12; arp8 8 dr_pluck transpose -15; arp8 16 dr_pluck transpose -19; arp8 24 dr_pluck transpose -17"},
    {"ending", "ending_Bells", "0.55", "32", "0.79 0.4 0.3", "dr_bell 14 16 3; dr_bell 22 14 3; dr_bell 30 12 2", ""},
    {"ending", "ending_Lead", "0.9", "32", "0.395 0.35 0.25", "", "reda_hope 0 dr_lead; reda_hope 16 dr_twang transpose 12 |0 8"},
};
// Note order matters here: motif notes are compared index by index without sorting. The motifs are
// built to be chained: arp8 ends at 7.5 + 0.5 = 8, so four of them at 0, 8, 16 and 24 fill a loop
// of 32. A transpose shifts the pitches, so chord_major (0, 4, 7) at -16 sounds -16, -12 and -9.
const MotifRow kMotifRows[] = {
    {"sounds.track", "reda_theme", "0 0 0.5; 0.5 7 1.5; 2.5 5 0.5; 3 7 0.5; 3.5 10 2; 6 7 0.5; 6.5 12 0.75; 7.25 10 0.75"},
    {"sounds.track", "reda_resolved", "0 0 0.5; 0.5 7 1.5; 2.5 5 0.5; 3 7 0.5; 3.5 10 2; 6 7 0.5; 6.5 12 0.75; 7.25 7 0.75; 8 3 1; 9 0 3"},
    {"sounds.track", "reda_hope", "0 0 0.5; 0.5 7 1.5; 2.5 4 0.5; 3 7 0.5; 3.5 9 2; 6 7 0.5; 6.5 12 0.75; 7.25 11 0.75; 8 7 1; 9 4 1; 10 0 4"},
    {"sounds.track", "chord_minor", "0 0 8; 0 3 8; 0 7 8"},
    {"sounds.track", "chord_major", "0 0 8; 0 4 8; 0 7 8"},
    {"sounds.track", "stab_minor", "0 0 0.75; 0 3 0.75; 0 7 0.75"},
    {"sounds.track", "stab_major", "0 0 0.75; 0 4 0.75; 0 7 0.75"},
    {"sounds.track", "bass_walk", "0 0 1.5; 2 7 1.5; 4 0 1.5; 6 7 1.5"},
    {"sounds.track", "arp8", "0 0 0.5; 0.5 7 0.5; 1 12 0.5; 1.5 7 0.5; 2 0 0.5; 2.5 7 0.5; 3 12 0.5; 3.5 7 0.5; 4 0 0.5; 4.5 7 0.5; 5 12 0.5; 5.5 7 0.5; 6 0 0.5; 6.5 7 0.5; 7 12 0.5; 7.5 7 0.5"},
    {"sounds.track", "pulse8", "0 0 0.4; 0.5 0 0.4; 1 12 0.4; 1.5 0 0.4; 2 0 0.4; 2.5 0 0.4; 3 12 0.4; 3.5 0 0.4; 4 0 0.4; 4.5 0 0.4; 5 12 0.4; 5.5 0 0.4; 6 0 0.4; 6.5 0 0.4; 7 12 0.4; 7.5 0 0.4"},
    {"roam.track", "roam_answer", "0 7 1.5; 2 5 0.5; 2.5 3 0.5; 3 0 3"},
    {"drive.track", "drive_riff", "0 0 0.5; 0.5 3 0.5; 1 5 0.5; 1.5 7 1; 3 5 0.5; 3.5 3 0.5; 4 0 0.5; 4.5 3 0.5; 5 5 0.5; 5.5 3 0.5; 6 0 1.5"},
    {"boss.track", "boss_riff", "0 0 0.5; 0.5 1 0.5; 1 0 0.5; 1.5 -2 0.5; 2 0 1; 3.5 0 0.25; 3.75 1 0.25; 4 0 0.5; 4.5 -2 0.5; 5 -5 1; 6 -2 0.5; 6.5 0 1.5"},
    {"mystery.track", "stars", "0 0 1; 1 2 1; 2 6 1; 3 4 1; 4 8 1; 5 6 1; 6 10 1; 7 8 1"},
};
// Each name does several jobs: with ".track" added it is the text to load, and it is also the
// entry song, the target of that song's only jump and the key that joins a row to its rows in
// kLayerRows.
const ProgramRow kProgramRows[] = {
    {"title", 84, "", "Dovr Dirova — Title"},
    {"roam", 96, "speed", "Dovr Dirova — Open Desert"},
    {"drive", 138, "", "Dovr Dirova — Driving Action"},
    {"boss", 152, "", "Dovr Dirova — Boss"},
    {"tense", 104, "alert", "Dovr Dirova — Tense"},
    {"mystery", 66, "", "Dovr Dirova — Observatory"},
    {"finale", 158, "", "Dovr Dirova — Last Beacon"},
    {"ending", 76, "", "Dovr Dirova — Ending"},
};

// Cuts the text at each separator, trims the pieces and drops the empty ones, so doubled spaces
// and a trailing separator add nothing: "a; b;" gives "a" and "b". An empty text gives an empty
// vector, which is how an empty table cell comes to mean zero expected entries.
std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // After a trailing separator `start` equals the size. That is still a valid position for substr,
  // which then yields one last empty piece, and the loop leaves through the break below.
  while (start <= text.size()) {
    const std::size_t at = text.find(sep, start);
    // The last piece passes npos as its count, meaning the rest of the text; the others pass the
    // distance to the separator. For "a;bc" the two calls are substr(0, 1) and substr(2, npos).
    const std::string_view piece = track::format::trim(text.substr(start, at == std::string_view::npos ? at : at - start));
    // The piece is copied into a string of its own, so the result does not depend on the lifetime
    // of `text`.
    if (!piece.empty()) out.emplace_back(piece);
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

// Only for table cells known to hold a number, since the result is dereferenced without a check.
// The tests compare the floats exactly, with no tolerance, so a cell has to be written with a
// value that reads to the same float as the one in the song text.
float number(const std::string& s) { return *track::format::read_float(s); }

// Tries the standard libraries first and takes any other name as a game text, so `name` has to be
// in one of those two tables: "std:drums" is found by the first lookup, "sounds.track" by the
// second.
std::string text_of(std::string_view name) {
  if (const auto lib = source::std_source(name)) return std::string(*lib);
  return std::string(*source::game_source(name));
}

// Parses one text by itself, without the import step that the library test runs afterwards, so
// callers see what that text declares and can count its sounds and motifs. program_of is the
// counterpart for a song together with what it uses.
SongDocument parsed(std::string_view name) {
  auto doc = SongDocument::parse_with(text_of(name), false);
  // EXPECT, not ASSERT, because GoogleTest's ASSERT macros return without a value and so cannot be
  // used in a function that returns a document. The streamed message is evaluated only on failure,
  // so error() is read only when there is an error.
  EXPECT_TRUE(doc) << name << ": " << doc.error().message();
  // After a failed parse the caller gets an empty document, so its lookups fail as ordinary test
  // failures that add to the one recorded above.
  return doc ? std::move(*doc) : SongDocument{};
}

// Builds the program whose main text is `name` plus ".track". The whole source table is passed
// along so that the texts it refers to can be found there; the music tests rely on this to reach
// the sounds in sounds.track. Pass the bare name, such as "roam", not the file name.
SongProgram program_of(const std::string& name) {
  auto p = SongProgram::from_sources(name + ".track", source::game_sources());
  EXPECT_TRUE(p) << name << ": " << p.error().message();
  return std::move(*p);
}

// Checks sounds in two passes: each row against the sound of that name in its text, then the full
// list of names per text. The first pass alone would miss a sound that is in a text but not in the
// table.
TEST(GameTexts, EverySoundIsTheOneTabled) {
  std::map<std::string, std::vector<std::string>> expected_order;
  for (const SoundRow& row : kSoundRows) {
    std::vector<std::string> lines;
    // Three sounds, engine_roar, wind and hiss, have no wave lines; for them the rebuilt text
    // consists of directives alone.
    if (std::string_view(row.waves) != "none") lines = split(row.waves, ';');
    // Puts back the @ that marks a directive. The kick of std:drums becomes "sine 1", "@decay 0.25
    // ease-out", "@slide 5 0.04" and "@volume 0.9", wave lines first.
    for (const std::string& d : split(row.directives, ';')) lines.push_back("@" + d);
    // The expected value comes from the same sound parser the texts rely on, so this compares what
    // the texts say with the table; it does not check the parser's reading of a directive by
    // itself.
    const auto expected = song::Sound::parse(lines);
    ASSERT_TRUE(expected) << row.name;
    const SongDocument doc = parsed(row.source);
    const song::Sound* actual = doc.sections.sounds.get(row.name);
    ASSERT_NE(actual, nullptr) << row.source << " " << row.name;
    EXPECT_EQ(*actual, *expected) << row.source << " " << row.name;
    // Collects the names per source in table order. Rows of different sources may be mixed, but
    // those of one source must follow the order of its text.
    expected_order[row.source].push_back(row.name);
  }
  // Comparing the ordered lists fails on an extra, missing or moved sound, and on a row entered
  // twice.
  for (const auto& [name, order] : expected_order) {
    const SongDocument doc = parsed(name);
    std::vector<std::string> actual;
    for (const auto& item : doc.sections.sounds.items) actual.push_back(item.name);
    EXPECT_EQ(actual, order) << name;
  }
  // The lists above would still agree if a sound were dropped from both the text and the table.
  // These fixed counts catch that for the two game texts, and have to be raised when a sound is
  // added.
  EXPECT_EQ(expected_order["sounds.track"].size(), 17u);
  EXPECT_EQ(expected_order["sfx.track"].size(), 25u);
}

// Looks each motif up in the text that declares it and compares its notes one by one, so a failure
// names the motif and the index of the note.
TEST(GameTexts, EveryMotifIsTheOneTabled) {
  for (const MotifRow& row : kMotifRows) {
    const SongDocument doc = parsed(row.source);
    const song::Motif* motif = doc.sections.motifs.get(row.name);
    ASSERT_NE(motif, nullptr) << row.name;
    const auto notes = split(row.notes, ';');
    // Stops the test on a different count, because the loop below indexes both lists with the same
    // `i`.
    ASSERT_EQ(motif->notes.size(), notes.size()) << row.name;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const auto v = split(notes[i], ' ');
      // The sound is empty because a motif's notes leave it open. The fields are start, pitch and
      // duration: "0.5 7 1.5" is a note at 0.5 with pitch 7 that lasts 1.5.
      EXPECT_EQ(motif->notes[i], song::Note::held("", number(v[0]), number(v[1]), number(v[2]))) << row.name << " " << i;
    }
  }
  // Every row was found above and the ten rows for sounds.track have different names, so this
  // count shows that the table leaves out none of its motifs. Motifs in the songs' own files are
  // not counted.
  EXPECT_EQ(parsed("sounds.track").sections.motifs.items.size(), 10u);
}

// Works in two loops that must stay in this order: the first checks each layer and records the
// layer names per program, the second checks each program's song and compares its layer list with
// what was recorded.
TEST(GameTexts, EveryMusicLayerIsTheOneTabled) {
  std::map<std::string, std::vector<std::string>> layer_order;
  for (const LayerRow& row : kLayerRows) {
    // The program is built anew for each row, so no row depends on the one before; the tables are
    // small enough for that.
    const SongProgram p = program_of(row.program);
    const song::Layer* layer = p.document.sections.layers.get(row.name);
    ASSERT_NE(layer, nullptr) << row.name;
    layer_order[row.program].push_back(row.name);
    const auto volume = split(row.volume, ' ');
    // The cell has two forms. "param speed 0.7" splits into three words, a marker, the parameter's
    // name and the scale; a fixed volume such as "0.85" is a single word. For a bound layer only
    // the binding is compared, not its plain volume.
    if (volume[0] == "param") {
      ASSERT_TRUE(layer->volume_binding) << row.name;
      EXPECT_EQ(layer->volume_binding->param, volume[1]);
      EXPECT_EQ(layer->volume_binding->scale, number(volume[2]));
    } else {
      EXPECT_FALSE(layer->volume_binding) << row.name;
      EXPECT_EQ(layer->volume, number(volume[0])) << row.name;
    }
    EXPECT_EQ(layer->loop_length, number(row.loop)) << row.name;
    EXPECT_EQ(layer->loop_skip, 0.0f);
    if (*row.echo) {
      // The echo times follow 60 / tempo. At title's tempo of 84 that is 0.714, used whole by
      // title_Bells, halved to 0.357 by title_Arp and taken three quarters, 0.536, by title_Lead.
      // Changing a tempo breaks this relation unless the echoes in the text and in the table
      // change with it, and no test here checks it.
      const auto e = split(row.echo, ' ');
      ASSERT_EQ(layer->effects.size(), 1u) << row.name;
      EXPECT_EQ(layer->effects[0], song::Effect(song::note::effect::Echo{number(e[0]), number(e[1]), number(e[2])}));
    } else {
      // An empty echo cell demands a layer without any effect, not just one without an echo.
      EXPECT_TRUE(layer->effects.empty()) << row.name;
    }
    const auto notes = split(row.notes, ';');
    std::vector<song::Note> expected;
    for (const std::string& n : notes) {
      const auto v = split(n, ' ');
      expected.push_back(song::Note::held(v[0], number(v[1]), number(v[2]), number(v[3])));
    }
    // The cells list drum notes by instrument, not in time: roam_Beat gives its kicks at 0, 1, 2
    // and 3 before the snare at 1. The layer is expected to hold its notes in the order sort_notes
    // makes, so the tabled ones are put in that order before the comparison.
    song::sort_notes(expected);
    EXPECT_EQ(layer->notes, expected) << row.name;
    const auto motifs = split(row.motifs, ';');
    // Motif entries are not sorted on either side, so the cell has to keep the order of the text.
    ASSERT_EQ(layer->motifs.size(), motifs.size()) << row.name;
    for (std::size_t i = 0; i < motifs.size(); ++i) {
      // Separates the placement from the optional trim. "reda_hope 16 dr_twang transpose 12 |0 8"
      // gives "reda_hope 16 dr_twang transpose 12" and "0 8".
      const auto parts = split(motifs[i], '|');
      const auto v = split(parts[0], ' ');
      song::MotifInstance m;
      m.motif = v[0];
      m.start = number(v[1]);
      m.sound = v[2];
      // The fourth word is the literal "transpose", so the value is the fifth. Without it the
      // instance keeps its default transpose, which must then equal the one the parser leaves when
      // the text gives none.
      if (v.size() > 3) m.transpose = number(v[4]);
      if (parts.size() > 1) {
        const auto t = split(parts[1], ' ');
        // The first number is where to begin and the second how many notes to take. "0 8" takes
        // the first eight of the eleven notes of reda_hope, the last of them at 7.25, so the
        // instance at 16 ends at 16 + 8 = 24.
        m.trim = song::note::Trim{static_cast<std::size_t>(number(t[0])), static_cast<std::size_t>(number(t[1]))};
      }
      EXPECT_EQ(layer->motifs[i], m) << row.name << " " << i;
    }
    EXPECT_TRUE(layer->subtracks.empty());
  }
  // What differs between programs comes from the row; what they share is written out below: a
  // ratio of 1, a length of 32, a 4/4 signature and one jump.
  for (const ProgramRow& row : kProgramRows) {
    const SongProgram p = program_of(row.name);
    EXPECT_EQ(p.entry, row.name);
    const song::Song* s = p.entry_song();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->tempo.bpm, static_cast<float>(row.tempo));
    EXPECT_EQ(s->tempo.ratio, 1.0f);
    EXPECT_EQ(s->length, 32.0f);
    EXPECT_EQ(s->signature, (song::Signature{4, 4}));
    ASSERT_EQ(s->jumps.size(), 1u);
    // The only jump leads back to the song itself, which makes each piece repeat.
    EXPECT_EQ(s->jumps[0], song::Jump{row.name});
    // Compares names and order at once, and fails too when the song lists a layer that has no row
    // in kLayerRows.
    EXPECT_EQ(s->layers, layer_order[row.name]);
    std::map<std::string, float> params;
    // A declared parameter must start at 0. A program with an empty `param` cell is expected to
    // declare none, so the map stays empty.
    if (*row.param) params[row.param] = 0.0f;
    EXPECT_EQ(s->params, params);
    EXPECT_EQ(p.document.meta.title, row.title);
    EXPECT_EQ(p.song_length(row.name), 32.0f);
    EXPECT_TRUE(p.unresolved_jump_targets().empty());
    EXPECT_TRUE(p.cyclic_subtracks().empty());
    // The program's own layers and the shared sounds.
    EXPECT_EQ(p.document.sections.layers.items.size(), layer_order[row.name].size());
    // kSoundRows has dr_twang under sounds.track, so finding it in each program shows that the
    // shared sounds were brought in, even for a song such as tense whose rows never use it.
    EXPECT_NE(p.document.sections.sounds.get("dr_twang"), nullptr);
  }
  // The loop above has touched the key of every program row, so a ninth key could only come from a
  // layer row whose program is not in kProgramRows, for example through a misspelled name.
  EXPECT_EQ(layer_order.size(), 8u);
}

// Every song of the game texts places far fewer notes than the budget lets a song place
// (the most, finale, places 189).
TEST(GameTexts, EverySongStaysFarUnderThePlacementBudget) {
  // Takes its names from the source table, not from kProgramRows, so a newly added game text is
  // covered without touching this test.
  for (const auto& [name, text] : source::game_sources()) {
    // Cuts the name at the dot, "finale.track" to "finale", because program_of adds the extension
    // again.
    const SongProgram p = program_of(std::string(name).substr(0, name.find('.')));
    const track::TrackSections& s = p.document.sections;
    track::song_layers::PlacementCounter counter(s);
    for (const auto& song : s.songs.items) {
      const track::song_layers::PlacedCount c = counter.song(song.value);
      // The 189 of finale adds up from the tables: drums 11, toms 8, pulse 64, pad 12, theme 8 +
      // 10, counter 64 and stabs 12. The drums loop every 4 but enter the sum once, so the total
      // grows with what is written and not with the length of the song. The limit is a thousandth
      // of the budget.
      EXPECT_LT(c.notes, track::song_layers::kMaxPlacedNotes / 1000) << name << " " << song.name;
      EXPECT_LT(c.subtracks, track::song_layers::kMaxPlacedSubtracks / 1000) << name << " " << song.name;
    }
  }
}

// Fixes which texts the game ships and in what order, then checks that the instruments library
// adds up to the tabled sounds of the five others.
TEST(GameTexts, TheSourceTableAndTheLibraries) {
  std::vector<std::string> names;
  for (const auto& [name, text] : source::game_sources()) names.emplace_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"sounds.track", "title.track", "roam.track", "drive.track", "boss.track",
                                             "tense.track", "mystery.track", "finale.track", "ending.track",
                                             "sfx.track"}));
  // Both shared texts also load as programs by themselves, each with its own name as the entry.
  EXPECT_EQ(program_of("sounds").entry, "sounds");
  EXPECT_EQ(program_of("sfx").entry, "sfx");
  // The instruments library brings the five others, which share no sound name.
  auto doc = SongDocument::parse_with("@import std:instruments\n# Songs\n## s\n", false);
  ASSERT_TRUE(doc);
  // The resolver is given only the library lookup, so game texts cannot be reached from here. It
  // has to run before the sounds are read, because parsing alone leaves the import unresolved.
  ASSERT_TRUE(doc->resolve_imports_with_strictness(
      std::nullopt, false, false, [](const std::string& path, bool) { return source::std_import(path); }));
  std::set<std::string> seen;
  std::size_t library_sounds = 0;
  for (const SoundRow& row : kSoundRows) {
    // Only library rows count here. The filter matters for the duplicate check as well: blip, ping
    // and boom exist both in a library and in sfx.track.
    if (!std::string_view(row.source).starts_with("std:")) continue;
    ++library_sounds;
    // insert reports false for a name already present, which would mean that two libraries share a
    // sound name and would compete for it in the merged document.
    EXPECT_TRUE(seen.insert(row.name).second) << row.name;
    EXPECT_NE(doc->sections.sounds.get(row.name), nullptr) << row.name;
  }
  // With each name found and no name repeated, an equal count means that the import brought
  // exactly the tabled sounds: 15 + 7 + 7 + 7 + 5 = 41.
  EXPECT_EQ(doc->sections.sounds.items.size(), library_sounds);
  // One library stands for the rest here: it carries a title and tags of its own and holds no
  // song.
  const SongDocument drums = parsed("std:drums");
  EXPECT_EQ(drums.meta.title, "Drum Sounds");
  EXPECT_EQ(drums.meta.tags, std::vector<std::string>{"drums"});
  EXPECT_TRUE(drums.sections.songs.items.empty());
}

// Writes each parsed text and parses the result again. What has to survive is the content, so the
// written text is not compared with the source, whose layout may differ.
TEST(GameTexts, RoundTripThroughTheWriter) {
  std::vector<std::string> names;
  for (const auto& [name, text] : source::game_sources()) names.emplace_back(name);
  for (const auto& [name, text] : source::std_libraries()) names.emplace_back(name);
  // Ten game texts and six libraries, the five with sounds and the one that imports them. The
  // count also keeps the loop from passing on an empty list.
  ASSERT_EQ(names.size(), 16u);
  for (const std::string& name : names) {
    const SongDocument first = parsed(name);
    const std::string written = first.serialize();
    const auto second = SongDocument::parse_with(written, false);
    ASSERT_TRUE(second) << name << ": " << second.error().message();
    EXPECT_EQ(second->sections, first.sections) << name;
    EXPECT_EQ(second->meta, first.meta) << name;
    // Imports are compared separately because these documents are parsed but not resolved, so an
    // import line the writer dropped would not show up as missing sounds.
    EXPECT_EQ(second->imports(), first.imports()) << name;
    // Writing the second document must reproduce the first output exactly, so saving a file
    // repeatedly does not keep changing it.
    EXPECT_EQ(second->serialize(), written) << name;
  }
}

}  // namespace

}  // namespace game_texts_test
