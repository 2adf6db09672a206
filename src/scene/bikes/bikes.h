#pragma once
// The rocket bikes: one body mesh per kind, one wheel mesh per kind and axle, and the
// placement of a spinning wheel on its axle.
//
// Bike frame: metres, +x forward, +y to the bike's left, +z up, origin on the ground. The
// front wheel (radius 0.5) turns about an axle through (1.93, 0, 0.5), the rear wheel
// (radius 0.47) about one through (-1.45, 0, 0.47), both parallel to y.
//
// Kinds: 0 the player's bike, 1 Vex's bike, 2 the raiders' bike.

#include <array>
#include <cstdint>
#include <vector>

#include "math/matrix.h"
#include "scene/mesh.h"

namespace scene::bikes {

using Rgb = std::array<float, 3>;

// The colours of one bike kind (all drawn as plain lit surfaces).
struct Livery {
  Rgb shell{};   // upper body, front cowl, side badge
  Rgb trim{};    // rocket collar and lip, lower body, top plate, rear cowl, fork legs
  Rgb stripe{};  // side stripes, the marker spoke on each side of a wheel
  Rgb bell{};    // the rocket's nozzle
  Rgb rim{};     // wheel rims
  Rgb metal{};   // engine, handlebar, exhausts, silencers, hubs, the other spokes
  bool teeth = false;  // side decoration: three triangles instead of the badge
};

// The livery of kind 0, 1 or 2; any other kind gets kind 2's.
const Livery& livery(uint8_t kind);

// The fixed quarter turn about x that turns +z into +y (and +y into -z): columns
// (1, 0, 0), (0, c, -1), (0, 1, c) with c = cos 90 degrees in f32.
matrix::Matrix4 turn_z_to_y();

enum class Axle : uint8_t { Front, Rear };

// The wheel's transform into the bike frame for a spin angle in radians: a positive angle
// moves the top of the wheel toward +x.
matrix::Matrix4 spun(Axle axle, float angle);

// The bell's profile: 11 (radius, z) points in the rocket's lathe frame.
std::vector<mesh::ProfilePoint> nozzle();

// The shape shared by every kind, coloured by the livery.
mesh::MeshData rocket_body(const Livery& livery);

// Kinds 0 and 1 are their rocket bodies; any other kind builds kind 2, with its extras.
mesh::MeshData body(uint8_t kind);

// A wheel in its own frame: the axle along y, the marker spoke along +x. Any kind past 2
// is taken as kind 2, as in `body`.
mesh::MeshData wheel(uint8_t kind, bool rear);

}  // namespace scene::bikes
