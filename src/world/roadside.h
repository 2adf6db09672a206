#pragma once
// The prop groups that follow the roads: roadside rocks and cacti, billboards, the power
// lines beside the highways and the overpasses across them. Each group appends to the
// lists it is given and never removes.

#include <vector>

#include "world/records.h"

namespace world::scenery {

class Site;

// Rocks and cacti along every road but the runway, one shared counter for all roads.
void roadside_scatter(const Site& site, std::vector<Prop>& props);
// Billboards on the right-hand side of the highways and link roads.
void billboards(const Site& site, std::vector<Prop>& props);
// A line of pylons beside each highway, neighbouring pylons joined by two cables.
void power_lines(const Site& site, std::vector<Prop>& props, std::vector<Span>& spans);
// Eight overpasses: legs, deck beam, abutments and the rubble of the broken ones.
void overpasses(const Site& site, std::vector<Prop>& props, std::vector<Span>& spans);

}  // namespace world::scenery
