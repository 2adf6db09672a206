/*
 * Keeps the renderer's instance batches and wheel angles. A Model key is hashed from its variant
 * index and fields, and Batches::add appends to that key's list, creating the list on first use.
 * Spin::advance builds on the angles it left last time, so a time step passed twice turns the
 * wheels twice.
 */
#include "scene/models.h"

#include <cmath>

namespace scene {

namespace {

constexpr std::array<uint8_t, 10> kVariantCounts{4, 4, 1, 1, 3, 3, 3, 1, 4, 4};
constexpr float kTwoPi = 6.2831855f;

float wrapped(float angle) {
  float a = std::fmod(angle, kTwoPi);
  // fmod keeps the sign of its input, so a backward angle of -1 becomes 5.283 here.
  if (a < 0) a += kTwoPi;
  // A tiny negative remainder rounds up to 2pi itself.
  if (a >= kTwoPi) a = 0;
  return a;
}

}  // namespace

uint32_t variant_count(world::PropKind kind) {
  const auto k = static_cast<std::size_t>(kind);
  return k < kVariantCounts.size() ? kVariantCounts[k] : 1;
}

void Spin::advance(float speed, float dt) {
  const float travel = speed * dt;
  // Distance over radius gives radians: 1 m of travel turns the front by 2.0 and the rear by about
  // 2.13.
  front = wrapped(front + travel / 0.5f);
  rear = wrapped(rear + travel / 0.47f);
}

lit::Instance instance(const matrix::Matrix4& transform, const std::array<float, 4>& tint) {
  lit::Instance i{};
  i.model = transform.cols;
  i.tint = tint;
  return i;
}

lit::Instance identity_instance() { return instance(matrix::Matrix4::identity(), kWhite); }

void Batches::add(const Model& key, const lit::Instance& instance) {
  models[key].push_back(instance);
}

void Batches::add(Glow key, const lit::Instance& instance) { glows[key].push_back(instance); }

}  // namespace scene

std::size_t std::hash<scene::Model>::operator()(const scene::Model& m) const noexcept {
  uint64_t fields = 0;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, scene::Model::Prop>) {
          fields = (uint64_t{static_cast<uint8_t>(v.kind)} << 32) | v.variant;
        } else if constexpr (std::is_same_v<T, scene::Model::BikeBody>) {
          fields = v.kind;
        } else if constexpr (std::is_same_v<T, scene::Model::Wheel>) {
          fields = (uint64_t{v.kind} << 1) | (v.rear ? 1u : 0u);
        }
      },
      m.value);
  // The index starts at bit 48 and Prop's kind ends at bit 39, so they cannot overlap; keys
  // without fields differ by index alone.
  uint64_t h = (uint64_t{m.value.index()} << 48) ^ fields;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return static_cast<std::size_t>(h);
}
