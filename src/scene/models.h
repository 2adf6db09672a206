#pragma once
// The keys under which the world renderer holds the meshes of placed objects and glows,
// the per-frame instance batches, and the wheel-spin state kept between frames.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "math/matrix.h"
#include "scene/lit.h"
#include "world/records.h"

namespace scene {

// The variants of a model key, with their fields.
namespace model {

struct Prop {
  world::PropKind kind = world::PropKind::Rock;
  uint32_t variant = 0;
  friend auto operator<=>(const Prop&, const Prop&) = default;
};
struct Dune {
  friend auto operator<=>(const Dune&, const Dune&) = default;
};
struct UnitBox {
  friend auto operator<=>(const UnitBox&, const UnitBox&) = default;
};
struct BikeBody {
  uint8_t kind = 0;  // 0 the player's, 1 Vex's, 2 the raiders'
  friend auto operator<=>(const BikeBody&, const BikeBody&) = default;
};
struct Wheel {
  uint8_t kind = 0;
  bool rear = false;
  friend auto operator<=>(const Wheel&, const Wheel&) = default;
};
struct Tanker {
  friend auto operator<=>(const Tanker&, const Tanker&) = default;
};
struct CrawlerHull {
  friend auto operator<=>(const CrawlerHull&, const CrawlerHull&) = default;
};
struct CrawlerDeck {
  friend auto operator<=>(const CrawlerDeck&, const CrawlerDeck&) = default;
};
struct CrawlerTread {
  friend auto operator<=>(const CrawlerTread&, const CrawlerTread&) = default;
};
struct Mine {
  friend auto operator<=>(const Mine&, const Mine&) = default;
};
struct Pyre {
  friend auto operator<=>(const Pyre&, const Pyre&) = default;
};
struct Mirror {
  friend auto operator<=>(const Mirror&, const Mirror&) = default;
};
struct Lens {
  friend auto operator<=>(const Lens&, const Lens&) = default;
};
struct Telescope {
  friend auto operator<=>(const Telescope&, const Telescope&) = default;
};
struct SearchlightHead {
  friend auto operator<=>(const SearchlightHead&, const SearchlightHead&) = default;
};
struct Valve {
  friend auto operator<=>(const Valve&, const Valve&) = default;
};
struct RaceGate {
  friend auto operator<=>(const RaceGate&, const RaceGate&) = default;
};

}  // namespace model

// The mesh key of a placed object. Keys order by variant, then by their fields in order.
struct Model {
  using Prop = model::Prop;
  using Dune = model::Dune;
  using UnitBox = model::UnitBox;
  using BikeBody = model::BikeBody;
  using Wheel = model::Wheel;
  using Tanker = model::Tanker;
  using CrawlerHull = model::CrawlerHull;
  using CrawlerDeck = model::CrawlerDeck;
  using CrawlerTread = model::CrawlerTread;
  using Mine = model::Mine;
  using Pyre = model::Pyre;
  using Mirror = model::Mirror;
  using Lens = model::Lens;
  using Telescope = model::Telescope;
  using SearchlightHead = model::SearchlightHead;
  using Valve = model::Valve;
  using RaceGate = model::RaceGate;

  // The alternative's index is the variant number.
  using Value = std::variant<Prop, Dune, UnitBox, BikeBody, Wheel, Tanker, CrawlerHull,
                             CrawlerDeck, CrawlerTread, Mine, Pyre, Mirror, Lens, Telescope,
                             SearchlightHead, Valve, RaceGate>;

  Value value{};

  constexpr Model() = default;
  template <class T>
    requires std::is_constructible_v<Value, T>
  constexpr Model(T v) : value(v) {}  // NOLINT: keys convert implicitly

  constexpr std::size_t variant_number() const { return value.index(); }

  friend bool operator==(const Model&, const Model&) = default;
  friend std::strong_ordering operator<=>(const Model& a, const Model& b) {
    return a.value <=> b.value;
  }
};

// The key of a glow mesh, in draw order.
enum class Glow : uint8_t { FlameGlow = 0, LightCone = 1, MarkerBeam = 2, GlowBox = 3 };

// How many meshes a prop kind has: 4, 4, 1, 1, 3, 3, 3, 1, 4, 4 for kinds 0..9, else 1.
uint32_t variant_count(world::PropKind kind);

// One bike's wheel angles, radians in [0, 2pi).
struct Spin {
  float front = 0;
  float rear = 0;

  // Rolls both wheels by speed * dt of tyre surface (radii 0.5 m and 0.47 m).
  void advance(float speed, float dt);

  friend bool operator==(const Spin&, const Spin&) = default;
};

// The wheel-spin state of the drawn bikes, kept from frame to frame.
struct Spins {
  std::vector<Spin> raiders{};    // per raider of the running mission
  std::vector<Spin> ambushers{};  // per rider of an active roadside ambush
  Spin player{};
  Spin duel{};   // Vex in the duel
  Spin rival{};  // the roadside rival
  float clock = 0;  // the session clock of the previous frame
};

// White: no colour change, no self-illumination.
inline constexpr std::array<float, 4> kWhite{1, 1, 1, 0};
// The single instance of static geometry: identity matrix, white.
lit::Instance identity_instance();
// An instance of a transform and a tint.
lit::Instance instance(const matrix::Matrix4& transform, const std::array<float, 4>& tint);

}  // namespace scene

template <>
struct std::hash<scene::Model> {
  std::size_t operator()(const scene::Model& m) const noexcept;
};

namespace scene {

// Every placement of one frame, one list per key in insertion order. A key that got no
// instance has no list.
struct Batches {
  std::unordered_map<Model, std::vector<lit::Instance>> models{};
  std::unordered_map<Glow, std::vector<lit::Instance>> glows{};
  // The far copies of models drawn with coarse meshes: by the model's key, one list per
  // coarse copy of the model.
  std::unordered_map<Model, std::vector<std::vector<lit::Instance>>> coarse{};

  void add(const Model& key, const lit::Instance& instance);
  void add(Glow key, const lit::Instance& instance);
};

}  // namespace scene
