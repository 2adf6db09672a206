#include "roads/plan.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "roads/grid.h"
#include "roads/road.h"

namespace plan_test {

namespace {

using wayweave::grid::RoadGrid;
using wayweave::plan::acceptable;
using wayweave::plan::PlanRules;
using wayweave::road::Geometry;
using Vector = vector::Vector;

constexpr PlanRules kRules{6, 600.0f, 150.0f, 500.0f, 20.0f, 300.0f, 20.0f};

bool nowhere(Vector) { return false; }

// A straight line along x from 0 to `length`, a point every `step` metres.
std::vector<Vector> line(float length, float step, float y = 0) {
  std::vector<Vector> out;
  for (float x = 0; x <= length + 0.001f; x += step) out.push_back({x, y, 0});
  return out;
}

struct PlanAcceptable : ::testing::Test {
  std::vector<Geometry> roads;
  RoadGrid grid{250.0f, 48};
  void add(Geometry g) {
    roads.push_back(std::move(g));
    grid.insert(roads.size() - 1, roads.back());
  }
};

TEST_F(PlanAcceptable, SpanAndEmptiness) {
  EXPECT_FALSE(acceptable({}, 5, roads, grid, kRules, nowhere));
  EXPECT_FALSE(acceptable(line(599, 40), 5, roads, grid, kRules, nowhere));
  EXPECT_TRUE(acceptable(line(600, 40), 5, roads, grid, kRules, nowhere));
}

TEST_F(PlanAcceptable, TightBendsCountOnlyAwayFromTheEnds) {
  // A kink in the middle of a 2 km road: far from both ends, so it is tested.
  std::vector<Vector> kinked = line(2000, 40);
  kinked[25].y = 30;
  EXPECT_FALSE(acceptable(kinked, 5, roads, grid, kRules, nowhere));
  // The same kink 80 m from the start lies within the bend clearance.
  std::vector<Vector> near_end = line(2000, 40);
  near_end[2].y = 30;
  EXPECT_TRUE(acceptable(near_end, 5, roads, grid, kRules, nowhere));
  // A gentle arc of radius 600 m passes; one of 510 m (below 500 + 20) does not.
  for (const auto& [radius, ok] : {std::pair{600.0f, true}, std::pair{510.0f, false}}) {
    std::vector<Vector> arc;
    for (int i = 0; i <= 40; ++i) {
      const float a = static_cast<float>(i) * 0.04f;
      arc.push_back({radius * std::sin(a), radius * (1 - std::cos(a)), 0});
    }
    EXPECT_EQ(acceptable(arc, 5, roads, grid, kRules, nowhere), ok) << radius;
  }
}

TEST_F(PlanAcceptable, ForbiddenGroundRejects) {
  const auto forbidden = [](Vector p) { return p.x > 990 && p.x < 1010; };
  EXPECT_FALSE(acceptable(line(2000, 40), 5, roads, grid, kRules, forbidden));
  EXPECT_TRUE(acceptable(line(2000, 40), 5, roads, grid, kRules, [](Vector p) { return p.x > 3000; }));
}

TEST_F(PlanAcceptable, CrowdingAllowsAtMostTheLimit) {
  // An existing road of width 10 runs 30 m beside the plan: 10 + 5 + 20 > 30, so every plan
  // point beside it (and clear of the plan's ends) is crowded.
  const auto beside = [&](float from, float to) {
    roads.clear();
    grid = RoadGrid(250.0f, 48);
    add(Geometry(10.0f, {{from, 30, 0}, {to, 30, 0}}));
  };
  const std::vector<Vector> plan = line(3000, 100);  // points at 0, 100, ..., 3000
  beside(1000, 1500);                                // 1000 .. 1500: six points
  EXPECT_TRUE(acceptable(plan, 5, roads, grid, kRules, nowhere));
  beside(1000, 1600);                                // seven points
  EXPECT_FALSE(acceptable(plan, 5, roads, grid, kRules, nowhere));
  // Near the plan's ends crowding is not counted: a road across its start is allowed.
  beside(-100, 250);
  EXPECT_TRUE(acceptable(plan, 5, roads, grid, kRules, nowhere));
  // A road farther away does not crowd: 10 + 5 + 20 = 35 is not above 40.
  roads.clear();
  grid = RoadGrid(250.0f, 48);
  add(Geometry(10.0f, {{0, 40, 0}, {3000, 40, 0}}));
  EXPECT_TRUE(acceptable(plan, 5, roads, grid, kRules, nowhere));
}

}  // namespace

}  // namespace plan_test
