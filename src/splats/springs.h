#pragma once
// The uniform face over a figure's secondary motion: a spring is one tail chain or one cape,
// and a figure keeps one attached spring per rig entry and steps them all each frame.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "splats/cape.h"
#include "splats/secondary.h"

namespace splats {

class Spring {
 public:
  Spring(SecondaryChain chain) : v_(std::move(chain)) {}  // NOLINT: implicit by design
  Spring(Cape cape) : v_(std::move(cape)) {}               // NOLINT: implicit by design

  void simulate(const Skeleton& skeleton, const Pose& root, std::vector<Pose>& locals, float dt);
  std::optional<Influences> influence_at(const Vector& position, float root_blend, float reach) const;
  std::vector<std::size_t> bones() const;
  // The chain's parent; a cape's first column's, or 0 without columns.
  std::size_t parent() const;
  float distance(const Vector& position) const;
  // Consecutive rest points, column by column for a cape.
  std::vector<Segment> segments() const;
  void set_wind(std::optional<Vector> wind);

  SecondaryChain* chain() { return std::get_if<SecondaryChain>(&v_); }
  const SecondaryChain* chain() const { return std::get_if<SecondaryChain>(&v_); }
  Cape* cape() { return std::get_if<Cape>(&v_); }
  const Cape* cape() const { return std::get_if<Cape>(&v_); }

 private:
  std::variant<SecondaryChain, Cape> v_;
};

struct AttachedChain {
  std::string name;  // the rig entry's
  Spring spring;
  std::size_t bound = 0;  // splats bound when attached
};

namespace springs {

// Steps every spring in list order with the same arguments.
void simulate_all(std::vector<AttachedChain>& chains, const Skeleton& skeleton, const Pose& root,
                  std::vector<Pose>& locals, float dt);
void set_wind_all(std::vector<AttachedChain>& chains, std::optional<Vector> wind);

}  // namespace springs

}  // namespace splats
