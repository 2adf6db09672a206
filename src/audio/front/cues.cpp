/*
 * Maps an app event to at most one cue and holds the table of sounds that make up each cue.
 * triggers unwraps the event and hands session events on to bike, mission or weapon, which pick a
 * kind number and, for some events with a position, a gain from the distance to the listener. The
 * caller then looks the number up through kind and plays its rows. No state is kept here: the
 * cooldowns are only listed, and Output counts them.
 */
#include "audio/front/cues.h"

#include <algorithm>
#include <cmath>

namespace audio::cues {
namespace {

using L = CueLayer;

// Each row gives sound, length in ms, delay in ms, pitch in semitones and gain; the number in the
// array's name is its kind.
constexpr L k0[] = {{"ui", 70, 0, 7, 0.5f}};
constexpr L k1[] = {{"ui", 90, 0, 7, 0.6f}, {"ui", 140, 80, 14, 0.6f}};
constexpr L k2[] = {{"ui_low", 130, 0, 0, 0.5f}};
constexpr L k3[] = {{"ui", 60, 0, 9, 0.4f}};
constexpr L k4[] = {{"boost", 900, 0, -12, 0.8f}, {"whoosh", 700, 0, 0, 0.5f}};
constexpr L k5[] = {{"whoosh", 600, 0, 3, 0.6f}, {"clunk", 100, 0, -8, 0.5f}};
constexpr L k6[] = {{"thud", 350, 0, -20, 0.8f}, {"debris", 300, 0, 0, 0.4f}};
constexpr L k7[] = {{"boom", 1500, 0, -12, 1.0f}, {"hit", 220, 0, -10, 0.8f}, {"debris", 700, 60, 0, 0.6f},
                    {"screech", 600, 40, -5, 0.25f}};
constexpr L k8[] = {{"thud", 400, 0, -24, 0.9f}, {"debris", 400, 30, 0, 0.5f}};
constexpr L k9[] = {{"chime", 700, 0, 7, 0.35f}};
constexpr L k10[] = {{"clunk", 140, 0, -12, 0.8f}, {"pop", 100, 120, -14, 0.6f}, {"pop", 100, 260, -17, 0.5f}};
constexpr L k11[] = {{"clunk", 120, 0, -3, 0.6f}};
constexpr L k12[] = {{"clunk", 120, 0, -10, 0.6f}, {"pop", 80, 90, -12, 0.3f}};
constexpr L k13[] = {{"boom", 1500, 0, -8, 1.0f}, {"thud", 400, 0, -20, 0.8f}, {"debris", 800, 80, 0, 0.6f}};
constexpr L k14[] = {{"whoosh", 800, 0, 0, 0.7f}, {"screech", 800, 120, 0, 0.5f}};
// The chimes enter at 500 and 750 ms, within the 1700 ms of the ignite sound.
constexpr L k15[] = {{"ignite", 1700, 0, -12, 1.0f}, {"chime", 1400, 500, 0, 0.45f}, {"chime", 1400, 750, 7, 0.35f}};
constexpr L k16[] = {{"hit", 220, 0, -5, 0.8f}, {"thud", 150, 0, -15, 0.6f}};
// Four 120 ms notes start 160 ms apart, alternating between 12 and 7 semitones up.
constexpr L k17[] = {{"alarm", 120, 0, 12, 0.6f}, {"alarm", 120, 160, 7, 0.6f}, {"alarm", 120, 320, 12, 0.6f},
                     {"alarm", 120, 480, 7, 0.6f}};
constexpr L k18[] = {{"ping", 220, 0, 12, 0.55f}};
constexpr L k19[] = {{"grind", 1000, 0, -12, 0.7f}, {"clunk", 160, 750, -19, 0.8f}};
// Three rising notes 140 ms apart lead to a long fourth at 420 ms, where the chime joins.
constexpr L k20[] = {{"ping", 160, 0, 9, 0.4f}, {"ping", 200, 90, 16, 0.4f}};
constexpr L k21[] = {{"fanfare", 220, 0, -5, 0.6f}, {"fanfare", 220, 140, -1, 0.6f}, {"fanfare", 220, 280, 2, 0.6f},
                     {"fanfare", 900, 420, 7, 0.7f}, {"chime", 1200, 420, 19, 0.3f}};
// Each 380 ms note overlaps the next by 80 ms while the pitch falls to an octave below.
constexpr L k22[] = {{"sorrow", 380, 0, 0, 0.7f}, {"sorrow", 380, 300, -3, 0.7f}, {"sorrow", 380, 600, -7, 0.7f},
                     {"sorrow", 1200, 900, -12, 0.8f}};
constexpr L k23[] = {{"step", 90, 0, -10, 0.6f}};
constexpr L k24[] = {{"blip", 55, 0, 0, 1.0f}};
constexpr L k25[] = {{"pop", 90, 0, 4, 0.8f}, {"hit", 80, 0, 2, 0.4f}};
constexpr L k26[] = {{"boom", 450, 0, 4, 0.8f}, {"pop", 140, 0, -6, 0.8f}};
constexpr L k27[] = {{"whoosh", 900, 0, 7, 0.7f}, {"pop", 120, 0, -3, 0.6f}};
constexpr L k28[] = {{"pop", 90, 0, -2, 0.6f}};
constexpr L k29[] = {{"hit", 150, 0, 5, 0.7f}, {"clunk", 90, 0, 2, 0.5f}};
constexpr L k30[] = {{"clunk", 110, 0, 0, 0.6f}, {"chime", 500, 60, 12, 0.4f}};
constexpr L k31[] = {{"whoosh", 450, 0, 6, 0.7f}, {"whoosh", 350, 120, -4, 0.4f}};

// Indexed by kind number, so the order is fixed: the numbers in the functions below, kFootstep and
// the tests rely on it. The first value is the cooldown in seconds, and 0 lets a cue repeat
// freely. The rows are spans over the static arrays above, so they stay valid for the whole run.
const Kind kTable[kKinds] = {
    {0.03f, k0},  {0, k1},      {0, k2},   {0.05f, k3},  {0, k4},      {0, k5},      {0, k6},   {0, k7},
    {0, k8},      {0, k9},      {0, k10},  {0, k11},     {0, k12},     {0, k13},     {0, k14},  {0, k15},
    {0.1f, k16},  {0, k17},     {0.15f, k18}, {0, k19},  {0.1f, k20},  {0, k21},     {0, k22},  {0.05f, k23},
    {0, k24},     {0.05f, k25}, {0, k26},  {0, k27},     {0.05f, k28}, {0.05f, k29}, {0, k30},  {0, k31},
};

float distance(vector::Vector a, vector::Vector b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Gives 1 at distance 0 and one half at 1 / k, for example at 50 with k = 0.02.
float falloff(float d, float k) { return 1.0f / std::fma(d, k, 1.0f); }

Cue plain(std::uint8_t kind) { return Cue{0, 1, kind}; }

std::vector<Cue> one(Cue c) { return {c}; }

std::vector<Cue> bike(app::BikeEvent e) {
  using B = app::BikeEvent;
  switch (e) {
    case B::Crashed: return one(plain(7));
    case B::FellIntoChasm: return one(plain(8));
    case B::Recovered: return one(plain(9));
    case B::Overheated: return one(plain(10));
    case B::BoostStarted: return one(plain(4));
    case B::Launched: return one(plain(5));
    case B::Landed: return one(plain(6));
    case B::RollStarted: return one(plain(31));
    // Shares the landing cue.
    case B::RollFinished: return one(plain(6));
  }
  return {};
}

// Events not listed, Say among them, return empty; Output::react builds the talk blips itself.
std::vector<Cue> mission(const app::mission::MissionEvent& e, vector::Vector listener) {
  namespace ev = app::mission::event;
  if (std::holds_alternative<ev::Notice>(e)) return one(plain(20));
  if (const auto* r = std::get_if<ev::RaiderDown>(&e)) return one({0, near_gain(distance(r->at, listener)), 14});
  if (const auto* l = std::get_if<ev::Lit>(&e)) return one({0, carrying_gain(distance(l->at, listener)), 15});
  if (const auto* b = std::get_if<ev::Blast>(&e)) return one({0, blast_gain(distance(b->at, listener)), 13});
  // Grows with damage between two limits: 10 or less gives 0.5, 24 or more gives 1.2.
  if (const auto* h = std::get_if<ev::Hurt>(&e)) return one({0, std::clamp(h->damage / 20.0f, 0.5f, 1.2f), 16});
  if (std::holds_alternative<ev::Spotted>(e)) return one(plain(17));
  // Climbs two semitones a gate and starts over at every sixth: 5 passed gives 10, 6 gives 0.
  if (const auto* g = std::get_if<ev::Gate>(&e)) return one({2.0f * static_cast<float>(g->passed % 6), 1, 18});
  // The pitches 0, 2, 4 and 6 repeat with the index.
  if (const auto* m = std::get_if<ev::MirrorTurned>(&e)) return one({2.0f * static_cast<float>(m->index % 4), 1, 19});
  if (std::holds_alternative<ev::Success>(e)) return one(plain(21));
  if (std::holds_alternative<ev::Failure>(e)) return one(plain(22));
  return {};
}

std::vector<Cue> weapon(const app::weapons::WeaponEvent& e, vector::Vector listener) {
  namespace w = app::weapons;
  if (const auto* f = std::get_if<w::Fired>(&e)) {
    // Tested before the weapon kind, so a hostile shot has the same sound whatever fired it and
    // fades with distance, while other shots keep a gain of 1.
    if (f->hostile) return one({0, raider_shot_gain(distance(f->origin, listener)), 28});
    switch (f->kind) {
      case 0: return one(plain(26));
      case 1:
      case 2: return one(plain(25));
      case 3: return one(plain(27));
      default: return {};
    }
  }
  if (const auto* h = std::get_if<w::Hit>(&e)) return one({0, hit_gain(distance(h->position, listener)), 29});
  if (std::holds_alternative<w::PickedUp>(e)) return one(plain(30));
  return {};
}

}  // namespace

// Wraps like the cooldown index in Output, so kind 32 takes both its rows and its cooldown slot
// from entry 0.
const Kind& kind(std::uint8_t k) { return kTable[k % kKinds]; }

// Still about 0.05 just short of 900, then cut to 0, which play_layer drops.
float near_gain(float d) { return d >= 900.0f ? 0.0f : falloff(d, 0.02f); }
// The floor of 0.35 takes over at about 464, well before 3000, so the far branch causes no jump.
float carrying_gain(float d) { return d >= 3000.0f ? 0.35f : std::fmax(falloff(d, 0.004f), 0.35f); }
// Falls to about 0.06 just short of 1500 before the cut.
float blast_gain(float d) { return d >= 1500.0f ? 0.0f : falloff(d, 0.01f); }
// The cut is more abrupt here: about 0.11 just short of 400, then 0.
float raider_shot_gain(float d) { return d >= 400.0f ? 0.0f : falloff(d, 0.02f); }
// Reaches its floor at 150, where 1 / (1 + 1.5) = 0.4, so distance alone never silences a hit.
float hit_gain(float d) { return d >= 600.0f ? 0.4f : std::fmax(falloff(d, 0.01f), 0.4f); }

// The event is a variant holding one alternative, so the order of the tests does not change the
// result. Session events carry a second variant, unwrapped below.
std::vector<Cue> triggers(const app::AppEvent& event, vector::Vector listener) {
  namespace ae = app::app_event;
  if (std::holds_alternative<ae::CursorMoved>(event)) return one(plain(0));
  if (std::holds_alternative<ae::Confirmed>(event)) return one(plain(1));
  if (std::holds_alternative<ae::Back>(event)) return one(plain(2));
  if (std::holds_alternative<ae::VolumeChanged>(event)) return one(plain(3));
  const auto* s = std::get_if<ae::Session>(&event);
  if (!s) return {};
  namespace se = app::session_event;
  if (const auto* b = std::get_if<se::Bike>(&s->event)) return bike(b->event);
  if (const auto* m = std::get_if<se::Mission>(&s->event)) return mission(m->event, listener);
  if (const auto* w = std::get_if<se::Weapon>(&s->event)) return weapon(w->event, listener);
  if (std::holds_alternative<se::Mounted>(s->event)) return one(plain(11));
  if (std::holds_alternative<se::Dismounted>(s->event)) return one(plain(12));
  return {};
}

}  // namespace audio::cues
