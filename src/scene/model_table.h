#pragma once
// Which builder fills which model and glow key of the world renderer, in build order.

#include <functional>
#include <unordered_map>
#include <vector>

#include "gpu/gpu.h"
#include "scene/mesh.h"
#include "scene/models.h"

namespace scene {

// A box from x = 0 to 1 and from -0.5 to 0.5 in y and z, in one colour.
mesh::MeshData unit_box(const mesh::Rgba& color);

// Builds every model and glow mesh one at a time and hands each to its sink with its
// key: the props by kind and variant, the bikes, the dune and unit box, the set pieces,
// the glows. Each key comes once.
void each_model_mesh(const std::function<void(const Model&, mesh::MeshData)>& model,
                     const std::function<void(Glow, mesh::MeshData)>& glow);

// A coarse copy of a heavy model, from the model's own shape at a lower tessellation:
// drawn in its stead for the copies whose sphere looks less than `below_pixels` in radius.
struct CoarseModel {
  Model key{};
  float below_pixels = 0;
  mesh::MeshData data{};
};
// The coarse copies; those of one key follow each other from the finest, each for fewer
// pixels than the one before.
std::vector<CoarseModel> coarse_models();

// Uploads each mesh of `each_model_mesh` under its key as soon as it is built.
void upload_model_meshes(const gpu::Device& device, std::unordered_map<Model, mesh::Mesh>& models,
                         std::unordered_map<Glow, mesh::Mesh>& glows);

}  // namespace scene
