#pragma once
// The prop groups of the settlements: the town of Last Pump, the crash site, the
// observatory, the Jackal Den camp, the runway buildings and the outposts with the guy
// wires of their radio masts. Each group appends to the lists it is given.

#include <array>
#include <cstdint>
#include <vector>

#include "world/records.h"
#include "world/scenery.h"

namespace world::scenery {

// A row of the town table: a house at distance d along angle a from the town centre.
struct TownHouse {
  float angle = 0;     // radians, also the house's yaw
  float distance = 0;  // m
  float radius = 0;    // m
  float height = 0;    // m
};

// The ten houses of Last Pump.
const std::array<TownHouse, 10>& town();

// Houses, water tower, well and fuel pump of Last Pump.
void town_houses(const Site& site, std::vector<Prop>& props);
// Palms around Last Pump, clear of every prop placed before them.
void town_palms(const Site& site, std::vector<Prop>& props);
// The wreck part beside the crashed ship.
void wreck_part(const Site& site, std::vector<Prop>& props);
// Boxes and rocks strewn behind the crashed ship.
void crash_trail(const Site& site, std::vector<Prop>& props);
// Dome, houses, tower and butte of Old Sol's Observatory.
void observatory_grounds(const Site& site, std::vector<Prop>& props);
// Tents, palisade and gate towers of the Jackal Den; only roads remove them.
void jackal_camp(const Site& site, std::vector<Prop>& props);
// Hangars and the tower beside the Old Runway.
void runway_buildings(const Site& site, std::vector<Prop>& props);
// Every outpost's layout, and the guy wires of the type-2 radio masts.
void outposts(const Site& site, std::vector<Prop>& props, std::vector<Span>& spans);

// The base yaw of outpost n's entries, in [0, 2 pi).
float outpost_yaw(uint16_t n);
// The entries of an outpost of this type (0 to 5; none for others) with base yaw yb.
std::vector<Entry> outpost_layout(uint8_t type, float yb);

}  // namespace world::scenery
