/*
 * Forwards each spring operation to the chain or cape held in the variant. Where both types offer
 * the same call, one generic lambda serves them; where they differ, an Overload picks a lambda by
 * type, and a cape is handled through its columns. The functions in springs apply one operation to
 * a whole list.
 */
#include "splats/springs.h"

#include <limits>

namespace splats {

namespace {

// Merges several lambdas into one callable by inheriting their call operators, so std::visit
// selects by the held type and a type without a matching lambda fails to compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace

void Spring::simulate(const Skeleton& skeleton, const Pose& root, std::vector<Pose>& locals, float dt) {
  std::visit([&](auto& s) { s.simulate(skeleton, root, locals, dt); }, v_);
}

std::optional<Influences> Spring::influence_at(const Vector& position, float root_blend, float reach) const {
  return std::visit([&](const auto& s) { return s.influence_at(position, root_blend, reach); }, v_);
}

// std::visit needs the same return type from both lambdas. The chain's list is returned by value,
// so callers get a copy they may change freely.
std::vector<std::size_t> Spring::bones() const {
  return std::visit(Overload{[](const SecondaryChain& c) { return c.bones; }, [](const Cape& c) { return c.bones(); }},
                    v_);
}

std::size_t Spring::parent() const {
  return std::visit(Overload{[](const SecondaryChain& c) { return c.parent; },
                             [](const Cape& c) { return c.columns.empty() ? std::size_t{0} : c.columns[0].parent; }},
                    v_);
}

float Spring::distance(const Vector& position) const {
  return std::visit([&](const auto& s) { return s.distance(position); }, v_);
}

std::vector<Segment> Spring::segments() const {
  std::vector<Segment> out;
  std::visit(Overload{[&](const SecondaryChain& c) { c.append_segments(out); },
                      [&](const Cape& c) {
                        for (const SecondaryChain& column : c.columns) column.append_segments(out);
                      }},
             v_);
  return out;
}

void Spring::set_wind(std::optional<Vector> wind) {
  std::visit(Overload{[&](SecondaryChain& c) { c.wind = wind; },
                      [&](Cape& c) {
                        for (SecondaryChain& column : c.columns) column.wind = wind;
                      }},
             v_);
}

namespace springs {

void simulate_all(std::vector<AttachedChain>& chains, const Skeleton& skeleton, const Pose& root,
                  std::vector<Pose>& locals, float dt) {
  // All springs share one locals vector, so a later spring starts from whatever the earlier ones
  // wrote there, and list order can affect the result.
  for (AttachedChain& c : chains) c.spring.simulate(skeleton, root, locals, dt);
}

void set_wind_all(std::vector<AttachedChain>& chains, std::optional<Vector> wind) {
  for (AttachedChain& c : chains) c.spring.set_wind(wind);
}

}  // namespace springs

}  // namespace splats
