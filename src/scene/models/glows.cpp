// The glow meshes: open lathes whose colour's fourth value is the opacity.

#include "scene/mesh.h"
#include "scene/models/props.h"

namespace scene::models {

namespace {
constexpr float kPi = 3.1415927f;
}  // namespace

// A flame 9 tall with a base radius of 2.4, closing to a point.
mesh::MeshData flame_glow() {
  return mesh::MeshData::lathe(10, {{2.4f, 0.0f}, {2.0f, 2.5f}, {1.2f, 5.5f}, {0.0f, 9.0f}},
                               {1.0f, 0.55f, 0.15f, 1.0f}, false);
}

// A unit cone with its apex at the origin, opening along +x to radius 1 at x = 1.
mesh::MeshData light_cone() {
  return mesh::MeshData::lathe(16, {{0.0f, 0.0f}, {1.0f, 1.0f}}, {1.0f, 0.93f, 0.7f, 1.0f},
                               false)
      .transformed(mesh::rotation_about_y(kPi / 2.0f));
}

// A beam 400 tall, then a waisted ring around its foot.
mesh::MeshData marker_beam() {
  mesh::MeshData out = mesh::MeshData::lathe(
      12, {{1.4f, 0.0f}, {0.9f, 30.0f}, {0.6f, 400.0f}}, {1.0f, 0.75f, 0.25f, 1.0f}, false);
  out.append(mesh::MeshData::lathe(16, {{4.5f, 0.1f}, {3.5f, 0.6f}, {4.5f, 1.1f}},
                                   {1.0f, 0.85f, 0.4f, 1.0f}, false));
  return out;
}

}  // namespace scene::models
