#pragma once
// Where the bikes, pyres, roadside-event pieces, mission set pieces, race gates and
// objective markers of a frame go: each placement appends instances to the frame's
// batches and changes nothing else.

#include <array>
#include <cstdint>

#include "math/matrix.h"
#include "scene/mesh.h"
#include "scene/models.h"

namespace app {
struct Session;
namespace mission {
struct Run;
}
}  // namespace app
namespace world {
struct World;
}

namespace scene {

using Tint = std::array<float, 4>;

// T(position) Rz(yaw).
matrix::Matrix4 placed(const mesh::Vec3& position, float yaw);

// A bike body and its two wheels, each wheel turned on its axle by its angle.
void put_bike(Batches& batches, uint8_t kind, const matrix::Matrix4& transform, const Tint& tint,
              float front, float rear);

namespace placement {

// An unlit pyre reddens and starts to glow as it heats up (heat counts up to 1).
Tint pyre_tint(float heat);
// A wrecked rider goes dark; a burning one glows red-hot.
Tint rider_tint(float burn, bool wrecked);
// A crawler tread glows with its burn level; at 1 it is burnt out.
Tint tread_tint(float burn);
Tint tanker_tint(float heat);
Tint valve_tint(bool open);
// Darkened while crashed.
Tint player_tint(float crash_timer);

// The roadside event's pieces: fuel caches, ambush riders, the rival, gates and markers.
void roadside(Batches& batches, const app::Session& session, const Spins& spins);
// The running mission's actors; the duel's race gates come from `race_gates`.
void mission_actors(Batches& batches, const app::mission::Run& run, const Spins& spins);
// A marker on the ground under each objective that has a target point; `time` is the app
// clock.
void objective_markers(Batches& batches, const world::World& world, const app::mission::Run& run,
                       float time);
// The player's bike, unless it fell deep into a chasm.
void player_bike(Batches& batches, const app::Session& session, const Spins& spins);

// Everything above plus the race gates and the observatory, in frame order.
void set_pieces(Batches& batches, const app::Session& session, const Spins& spins, float time);

}  // namespace placement

}  // namespace scene
