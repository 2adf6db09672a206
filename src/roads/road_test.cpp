/*
 * Tests hand-built roads against answers worked out on paper. Many of them use 3-4-5 triangles or
 * axis-parallel segments, so lengths, stations and distances come out as round numbers. The cases
 * go from the station table built by the constructor, through projection onto one segment and the
 * nearest point of one road, to point_at, which walks the other way from station to position, and
 * end with searches over lists of roads and the flat crossing test. Each test builds its own roads
 * and shares no state with the others. Floored divisors, ties, clamping and roads too short to
 * have a segment get cases of their own.
 */
#include "roads/road.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace road_test {

namespace {

using vector::Vector;
using wayweave::road::flat_direction;
using wayweave::road::flat_distance;
using wayweave::road::Geometry;
using wayweave::road::nearest_road;
using wayweave::road::Road;
using wayweave::road::all_roads;
using wayweave::road::RoadList;
using wayweave::road::segments_cross;

using TestRoad = Road<std::string>;

// An explicit filter that accepts every road, as the default does.
constexpr auto accept_all = &all_roads;

TEST(Road, NewComputesFlatStationsAndKeepsThePoints) {
  // The flat steps are 5 (a 3-4-5 triangle), 0 and 10, which gives stations 0, 5, 5, 15. Two equal
  // neighbouring stations are therefore legal, and code that divides by a station step has to cope
  // with 0.
  const std::vector<Vector> pts{{0, 0, 5}, {3, 4, 100}, {3, 4, -7}, {3, 14, 0}};
  const TestRoad r("a", 9.0f, pts);
  EXPECT_EQ(r.points, pts);
  EXPECT_EQ(r.data, "a");
  EXPECT_EQ(r.width, 9.0f);
  EXPECT_TRUE(r.by_stations);
  ASSERT_EQ(r.stations.size(), 4u);
  EXPECT_EQ(r.stations[0], 0.0f);
  EXPECT_EQ(r.stations[1], 5.0f);  // z is not measured
  EXPECT_EQ(r.stations[2], 5.0f);  // vertical segment: no flat length
  EXPECT_EQ(r.stations[3], 15.0f);
  EXPECT_EQ(r.length(), 15.0f);
}

// Without points the station table is empty too, so length() cannot simply read a last element,
// and each query has to answer with an empty optional.
TEST(Road, LengthOfAnEmptyRoadIsZero) {
  const Geometry g(5.0f, {});
  EXPECT_TRUE(g.stations.empty());
  EXPECT_EQ(g.length(), 0.0f);
  EXPECT_FALSE(g.point_at(0.0f));
  EXPECT_FALSE(g.nearest({0, 0, 0}));
  EXPECT_FALSE(g.segment_point_with_ratio(0, {0, 0, 0}));
}

// One point gives a station table but no segment, hence no direction. Even a query exactly on the
// point, or a negative distance that would clamp to 0, gets nothing.
TEST(Road, OnePointRoadAnswersNothing) {
  const TestRoad r("one", 5.0f, {{1, 2, 3}});
  EXPECT_EQ(r.length(), 0.0f);
  EXPECT_FALSE(r.nearest({1, 2, 3}));
  EXPECT_FALSE(r.point_at(0.0f));
  EXPECT_FALSE(r.point_at(-1.0f));
  EXPECT_FALSE(r.segment_point_with_ratio(0, {1, 2, 3}));
}

TEST(Road, SegmentIndexMustHaveANextPoint) {
  const TestRoad r("r", 5.0f, {{0, 0, 0}, {10, 0, 0}});
  // Valid indices run from 0 to points.size() - 2. With two points, index 1 names a point that has
  // no successor and index 2 is past the end.
  EXPECT_TRUE(r.segment_point_with_ratio(0, {5, 1, 0}));
  EXPECT_FALSE(r.segment_point_with_ratio(1, {5, 1, 0}));
  EXPECT_FALSE(r.segment_point_with_ratio(2, {5, 1, 0}));
}

// i + 1 must not wrap for the largest index.
TEST(Road, LargestSegmentIndexGivesNothing) {
  // The maximum plus 1 is 0 in unsigned arithmetic, so a bare check of i + 1 against the size
  // would accept this index and then read far outside the points.
  const TestRoad r("r", 5.0f, {{0, 0, 0}, {10, 0, 0}});
  EXPECT_FALSE(r.segment_point_with_ratio(std::numeric_limits<std::size_t>::max(), {5, 1, 0}));
}

TEST(Road, ProjectionInsideASegment) {
  const TestRoad r("r", 5.0f, {{0, 0, 0}, {10, 0, 0}, {10, 10, 20}});
  // Segment 1 runs up x = 10 from y = 0 to 10. The query's y of 4 gives t = 4 / 10, so z = 0.4 *
  // 20 = 8, the station is 10 + 4 = 14 and the flat distance is 13 - 10 = 3.
  const auto c = r.segment_point_with_ratio(1, {13, 4, 999});
  ASSERT_TRUE(c);
  const auto& [rp, t] = *c;
  EXPECT_EQ(t, 0.4f);
  EXPECT_EQ(rp.road, 0u);
  EXPECT_FLOAT_EQ(rp.position.x, 10.0f);
  EXPECT_FLOAT_EQ(rp.position.y, 4.0f);
  EXPECT_FLOAT_EQ(rp.position.z, 8.0f);  // z interpolated along the segment
  EXPECT_EQ(rp.direction, (Vector{0, 1, 0}));
  EXPECT_FLOAT_EQ(rp.station, 14.0f);
  EXPECT_FLOAT_EQ(rp.distance, 3.0f);  // flat: the query's z is not read
}

TEST(Road, ProjectionBeyondASegmentEndGivesRatioOneAndTheSegmentsDirection) {
  const TestRoad r("r", 5.0f, {{0, 0, 0}, {10, 0, 2}, {10, 10, 2}});
  // The unclamped ratio is 25 / 10 = 2.5. Clamping to 1 gives the segment's end, 15 away in x and
  // 3 in y. The direction stays that of segment 0, although segment 1 starts at the same point.
  const auto c = r.segment_point_with_ratio(0, {25, 3, 0});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->second, 1.0f);
  EXPECT_EQ(c->first.position, (Vector{10, 0, 2}));
  EXPECT_EQ(c->first.direction, (Vector{1, 0, 0}));
  EXPECT_EQ(c->first.station, 10.0f);
  EXPECT_FLOAT_EQ(c->first.distance, std::sqrt(15.0f * 15.0f + 9.0f));

  // Before the start: ratio 0.
  const auto b = r.segment_point_with_ratio(0, {-4, -3, 0});
  // Here the unclamped ratio is -4 / 10, which clamps to 0; the offset (-4, -3) from the first
  // point gives the distance 5.
  ASSERT_TRUE(b);
  EXPECT_EQ(b->second, 0.0f);
  EXPECT_EQ(b->first.position, (Vector{0, 0, 0}));
  EXPECT_EQ(b->first.direction, (Vector{1, 0, 0}));
  EXPECT_EQ(b->first.station, 0.0f);
  EXPECT_EQ(b->first.distance, 5.0f);
}

TEST(Road, VerticalSegmentHasNoDirectionInProjections) {
  const TestRoad r("r", 5.0f, {{2, 3, 0}, {2, 3, 10}});
  // Both ends share the flat position (2, 3), so the ratio is 0 over the floored length and the
  // answer is the lower point, the first in driving order. The query lies 3 and 4 away, hence 5.
  const auto c = r.segment_point_with_ratio(0, {5, 7, 0});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->second, 0.0f);
  EXPECT_EQ(c->first.position, (Vector{2, 3, 0}));
  EXPECT_EQ(c->first.direction, (Vector{0, 0, 0}));
  EXPECT_EQ(c->first.station, 0.0f);
  EXPECT_EQ(c->first.distance, 5.0f);
}

TEST(Road, ProjectionFloorsTheFlatLengthAtOneMillimetre) {
  // A 0.00001 m segment: len2 is floored at 0.000001, so L = 0.001.
  const TestRoad r("r", 5.0f, {{0, 0, 0}, {0.00001f, 0, 0}});
  // The projection takes its length from the floor and not from the station table. The end of this
  // segment thus reports station 0.001 while the table holds 0.00001, and the direction has length
  // 0.01 instead of 1.
  const float len = std::sqrt(0.000001f);
  const auto c = r.segment_point_with_ratio(0, {1, 0, 0});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->second, 1.0f);  // 1 · 0.00001 / 0.000001 = 10, clamped
  EXPECT_EQ(c->first.direction, (Vector{0.00001f / len, 0, 0}));
  EXPECT_FLOAT_EQ(c->first.direction.x, 0.01f);
  EXPECT_EQ(c->first.station, len * 1.0f);  // stations[0] + L·t with the floored L
}

TEST(Road, NearestPicksTheClosestSegment) {
  const TestRoad r("r", 5.0f, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {20, 10, 0}});
  // Segment 1 on x = 10 is 1 away and segment 2 on y = 10 is 4 away. The station is the 10 of
  // segment 0 plus 6 along segment 1.
  const auto n = r.nearest({11, 6, 0});
  ASSERT_TRUE(n);
  EXPECT_EQ(n->position, (Vector{10, 6, 0}));
  EXPECT_EQ(n->direction, (Vector{0, 1, 0}));
  EXPECT_EQ(n->station, 16.0f);
  EXPECT_EQ(n->distance, 1.0f);
  EXPECT_EQ(n->road, 0u);
}

TEST(Road, NearestTieGoesToTheEarlierSegment) {
  // A corner: (10, 0) is the end of segment 0 and the start of segment 1, both at distance 5.
  const TestRoad corner("r", 5.0f, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
  // The offset from the corner is (3, -4), so both segments clamp to the corner with the same
  // distance. Position and station would be equal either way; only the direction tells which
  // segment won.
  const auto n = corner.nearest({13, -4, 0});
  ASSERT_TRUE(n);
  EXPECT_EQ(n->distance, 5.0f);
  EXPECT_EQ(n->direction, (Vector{1, 0, 0}));  // segment 0's direction
  EXPECT_EQ(n->station, 10.0f);

  // Two parallel segments at equal distance from the query point.
  const TestRoad zigzag("z", 5.0f, {{0, 1, 0}, {10, 1, 0}, {10, -1, 0}, {0, -1, 0}});
  // Segments 0 and 2 both pass 1 away from the query. Segment 2 would answer with station 10 + 2 +
  // 5 = 17 and the opposite direction.
  const auto m = zigzag.nearest({5, 0, 0});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->distance, 1.0f);
  EXPECT_EQ(m->position, (Vector{5, 1, 0}));
  EXPECT_EQ(m->direction, (Vector{1, 0, 0}));
  EXPECT_EQ(m->station, 5.0f);
}

TEST(Road, PointAtInsideTheRoad) {
  const TestRoad r("r", 5.0f, {{0, 0, 0}, {10, 0, 10}, {10, 20, 10}});
  // Station 15 is 5 into segment 1, which is 20 long, so t = 0.25 and y = 5. Both ends of that
  // segment have z = 10, so z stays there.
  const auto p = r.point_at(15.0f);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->position, (Vector{10, 5, 10}));
  EXPECT_EQ(p->direction, (Vector{0, 1, 0}));
  EXPECT_EQ(p->station, 15.0f);
  EXPECT_EQ(p->distance, 0.0f);
  EXPECT_EQ(p->road, 0u);

  // On segment 0, t = 2.5 / 10 = 0.25 applies to z as well, which climbs from 0 to 10 and so reads
  // 2.5.
  const auto q = r.point_at(2.5f);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->position, (Vector{2.5f, 0, 2.5f}));
  EXPECT_EQ(q->direction, (Vector{1, 0, 0}));
}

TEST(Road, PointAtADistanceOnAPointTakesTheSegmentEndingThere) {
  const TestRoad r("r", 5.0f, {{0, 0, 0}, {10, 0, 0}, {10, 20, 0}});
  // Station 10 belongs to segment 0 at t = 1 and to segment 1 at t = 0. The position is the same,
  // but the direction depends on the choice, so callers that steer by it rely on this rule.
  const auto p = r.point_at(10.0f);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->position, (Vector{10, 0, 0}));
  EXPECT_EQ(p->direction, (Vector{1, 0, 0}));  // segment 0, t = 1
  EXPECT_EQ(p->station, 10.0f);
}

TEST(Road, PointAtNegativeGivesTheFirstPointAtStationZero) {
  const TestRoad r("r", 5.0f, {{1, 2, 3}, {11, 2, 3}, {11, 12, 3}});
  // The distance is clamped to 0 before the segment is chosen, so the reported station is the
  // clamped value and not the -1 that was asked for.
  const auto p = r.point_at(-1.0f);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->position, (Vector{1, 2, 3}));
  EXPECT_EQ(p->station, 0.0f);
  EXPECT_EQ(p->direction, (Vector{1, 0, 0}));
  EXPECT_EQ(p->distance, 0.0f);
}

TEST(Road, PointAtBeyondTheLengthGivesTheLastPointAtTheLength) {
  const TestRoad r("r", 5.0f, {{1, 2, 3}, {11, 2, 3}, {11, 12, 7}});
  // The two segments are 10 long each in the flat, so the clamp yields 20 and the climb from z = 3
  // to 7 adds nothing.
  const auto p = r.point_at(1000.0f);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->position, (Vector{11, 12, 7}));
  EXPECT_EQ(p->station, 20.0f);
  EXPECT_EQ(p->station, r.length());
  EXPECT_EQ(p->direction, (Vector{0, 1, 0}));
  // Infinity has to be clamped before any ratio is formed; interpolating with an infinite ratio
  // would not give a usable position.
  const auto inf = r.point_at(std::numeric_limits<float>::infinity());
  ASSERT_TRUE(inf);
  EXPECT_EQ(inf->position, (Vector{11, 12, 7}));
  EXPECT_EQ(inf->station, 20.0f);
}

TEST(Road, PointAtOnAVerticalSegmentHasNoDirection) {
  // Stations 0, 0, 10: distance 0 lands on the vertical segment 0 with t = 0.
  const TestRoad r("r", 5.0f, {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}});
  const auto p = r.point_at(0.0f);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->position, (Vector{0, 0, 0}));
  EXPECT_EQ(p->direction, (Vector{0, 0, 0}));
  EXPECT_EQ(p->station, 0.0f);
  // A road made only of a vertical segment.
  const TestRoad v("v", 5.0f, {{0, 0, 0}, {0, 0, 10}});
  // The road's length is 0, so any distance clamps to 0 and the answer is the first point. The
  // upper end at z = 10 cannot be reached by station.
  const auto q = v.point_at(3.0f);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->station, 0.0f);
  EXPECT_EQ(q->position, (Vector{0, 0, 0}));
  EXPECT_EQ(q->direction, (Vector{0, 0, 0}));
}

TEST(Road, PointAtFloorsTheDivisorAtATenthOfAMillimetre) {
  // A 0.00001 m first segment: both divisors are floored at 0.0001.
  for (const bool by_stations : {true, false}) {
    // The first segment's station step and flat length are equal here, which is why both settings
    // of by_stations must give the same answer.
    TestRoad r("r", 5.0f, {{0, 0, 0}, {0.00001f, 0, 0}, {10, 0, 0}});
    r.by_stations = by_stations;
    const auto p = r.point_at(0.00001f);
    ASSERT_TRUE(p);
    // Without the floor t would be 1, the segment's end. With it t is 0.1, a tenth of the way,
    // while the station still reports the distance asked for.
    const float t = 0.00001f / 0.0001f;
    EXPECT_EQ(p->position, (Vector{t * 0.00001f, 0, 0})) << by_stations;
    EXPECT_EQ(p->direction, (Vector{0.00001f / 0.0001f, 0, 0})) << by_stations;
    EXPECT_EQ(p->station, 0.00001f);
  }
}

TEST(Road, PointAtDividesByTheStationStepOrTheFlatLength) {
  // Stations that differ from the flat lengths select the divisor.
  TestRoad r("r", 5.0f, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
  // Segment 0 now covers stations 0 to 20 but is only 10 long. The segment is picked from the
  // stations in both modes; by_stations changes only the divisor of the ratio.
  r.stations = {0.0f, 20.0f, 30.0f};
  const auto by_stations = r.point_at(5.0f);
  ASSERT_TRUE(by_stations);
  EXPECT_EQ(by_stations->position, (Vector{2.5f, 0, 0}));  // t = 5 / 20
  EXPECT_EQ(by_stations->station, 5.0f);
  r.by_stations = false;
  const auto by_length = r.point_at(5.0f);
  ASSERT_TRUE(by_length);
  EXPECT_EQ(by_length->position, (Vector{5, 0, 0}));  // t = 5 / 10
  const auto clamped = r.point_at(15.0f);
  ASSERT_TRUE(clamped);
  EXPECT_EQ(clamped->position, (Vector{10, 0, 0}));  // t = 15 / 10, clamped to 1
  EXPECT_EQ(clamped->direction, (Vector{1, 0, 0}));
}

TEST(Road, FlatDirectionAndDistance) {
  EXPECT_EQ(flat_direction({3, 4, 12}, 5.0f), (Vector{0.6f, 0.8f, 0.0f}));
  // The vector is purely vertical, so x and y are 0 and the 7 must not leak into z.
  const Vector d = flat_direction({0, 0, 7}, 0.0001f);
  EXPECT_EQ(d, (Vector{0, 0, 0}));
  // -0.0f compares equal to 0.0f, so the comparison above would not notice a negative zero.
  EXPECT_FALSE(std::signbit(d.z));
  EXPECT_EQ(flat_distance({1, 1, -50}, {4, 5, 50}), 5.0f);
  EXPECT_EQ(flat_distance({2, 2, 0}, {2, 2, 9}), 0.0f);
}

TEST(Road, NearestRoadSkipsShortRoadsAndSetsTheIndex) {
  const std::vector<TestRoad> roads{
      TestRoad("one", 5.0f, {{0, 0, 0}}),
      TestRoad("far", 5.0f, {{0, 100, 0}, {10, 100, 0}}),
      TestRoad("near", 5.0f, {{0, 10, 0}, {10, 10, 0}}),
      TestRoad("empty", 5.0f, {}),
  };
  // The candidates are "far" at 100 and "near" at 10. Skipped roads still count in the numbering,
  // so the answer is list index 2 and not the second usable road.
  const auto n = nearest_road(roads, {5, 0, 0}, accept_all);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->road, 2u);
  EXPECT_EQ(n->distance, 10.0f);
  EXPECT_EQ(n->position, (Vector{5, 10, 0}));
  EXPECT_EQ(n->station, 5.0f);
  // The one-point road at distance 5 is skipped even though its point is nearer.
  EXPECT_FALSE(nearest_road(std::vector<TestRoad>{TestRoad("one", 5.0f, {{5, 1, 0}})}, {5, 0, 0}, accept_all));
}

TEST(Road, NearestRoadNothingForAnEmptyListOrNoRoadWithTwoPoints) {
  EXPECT_FALSE(nearest_road(std::vector<TestRoad>{}, {0, 0, 0}, accept_all));
  // A default RoadList holds a null accessor, so the search must see the count of 0 before it
  // indexes anything.
  EXPECT_FALSE(nearest_road(RoadList{}, {0, 0, 0}, accept_all));
  const std::vector<Geometry> shorts{Geometry(5.0f, {{0, 0, 0}}), Geometry(5.0f, {})};
  EXPECT_FALSE(nearest_road(shorts, {0, 0, 0}, accept_all));
}

TEST(Road, NearestRoadTieGoesToTheLowerIndex) {
  const std::vector<TestRoad> roads{
      TestRoad("other", 5.0f, {{0, 50, 0}, {10, 50, 0}}),
      TestRoad("above", 5.0f, {{0, 3, 0}, {10, 3, 0}}),
      TestRoad("below", 5.0f, {{0, -3, 0}, {10, -3, 0}}),
  };
  // Roads 1 and 2 both lie 3 away. The distant road at index 0 makes sure that the winning index
  // is a computed one and not the default 0 of RoadPoint.
  const auto n = nearest_road(roads, {5, 0, 0}, accept_all);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->road, 1u);
  EXPECT_EQ(n->position, (Vector{5, 3, 0}));
  EXPECT_EQ(n->distance, 3.0f);
}

TEST(Road, NearestRoadHonoursTheFilter) {
  const std::vector<TestRoad> roads{
      TestRoad("a", 5.0f, {{0, 1, 0}, {10, 1, 0}}),
      TestRoad("b", 5.0f, {{0, 2, 0}, {10, 2, 0}}),
  };
  // The filter gets the index in the list. Road 0 is nearer, at 1 against 2, so the answer changes
  // only because the filter rejects it.
  const auto n = nearest_road(roads, {5, 0, 0}, [](std::size_t r) { return r != 0; });
  ASSERT_TRUE(n);
  EXPECT_EQ(n->road, 1u);
  EXPECT_FALSE(nearest_road(roads, {5, 0, 0}, [](std::size_t) { return false; }));
  // all_roads accepts every road.
  EXPECT_EQ(nearest_road(roads, {5, 0, 0}, accept_all)->road, 0u);
  // With the filter left out, the default argument must act like accept_all above.
  EXPECT_EQ(nearest_road(roads, {5, 0, 0})->road, 0u);
}

TEST(Road, NearestRoadOverGeometriesAndPayloads) {
  // A list of plain Geometry goes through the RoadList constructor whose accessor steps by the
  // size of Geometry instead of Road<D>. Finding road 1 needs the right step.
  const std::vector<Geometry> geoms{Geometry(5.0f, {{0, 4, 0}, {10, 4, 0}}),
                                    Geometry(5.0f, {{0, -2, 0}, {10, -2, 0}})};
  const auto n = nearest_road(geoms, {5, 0, 0}, accept_all);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->road, 1u);
  EXPECT_EQ(n->distance, 2.0f);
}

using Seg = std::pair<Vector, Vector>;

// The last case has perpendicular segments, yet their cross product is 0.00001 * 0.00001 = 1e-10,
// under the limit of 1e-9. Very short segments can therefore count as parallel whatever their
// angle.
TEST(Road, SegmentsCross) {
  // A proper crossing.
  EXPECT_TRUE(segments_cross(Seg{{0, 0, 0}, {10, 10, 0}}, Seg{{0, 10, 0}, {10, 0, 0}}));
  // Heights are not read.
  EXPECT_TRUE(segments_cross(Seg{{0, 0, -5}, {10, 10, 5}}, Seg{{0, 10, 100}, {10, 0, 0}}));
  // Apart.
  EXPECT_FALSE(segments_cross(Seg{{0, 0, 0}, {10, 0, 0}}, Seg{{0, 1, 0}, {10, 5, 0}}));
  // The lines cross, but beyond the end of one segment.
  EXPECT_FALSE(segments_cross(Seg{{0, 0, 0}, {4, 0, 0}}, Seg{{5, -1, 0}, {5, 1, 0}}));
  // Ends included: touching at an end point and a T.
  EXPECT_TRUE(segments_cross(Seg{{0, 0, 0}, {10, 0, 0}}, Seg{{10, 0, 0}, {10, 10, 0}}));
  // The second segment starts on the first one here and ends on it in the next check, so both of
  // its ends count as included.
  EXPECT_TRUE(segments_cross(Seg{{0, 0, 0}, {10, 0, 0}}, Seg{{5, 0, 0}, {5, 10, 0}}));
  EXPECT_TRUE(segments_cross(Seg{{0, 0, 0}, {10, 0, 0}}, Seg{{5, -10, 0}, {5, 0, 0}}));
  // Parallel segments never cross, not even collinear overlapping ones.
  EXPECT_FALSE(segments_cross(Seg{{0, 0, 0}, {10, 0, 0}}, Seg{{0, 1, 0}, {10, 1, 0}}));
  // These share the stretch from x = 5 to 10, and the next pair is identical; the result is still
  // false, so callers cannot use this function to detect overlap.
  EXPECT_FALSE(segments_cross(Seg{{0, 0, 0}, {10, 0, 0}}, Seg{{5, 0, 0}, {15, 0, 0}}));
  EXPECT_FALSE(segments_cross(Seg{{0, 0, 0}, {10, 0, 0}}, Seg{{0, 0, 0}, {10, 0, 0}}));
  // A degenerate (vertical) segment has no flat extent: den = 0.
  EXPECT_FALSE(segments_cross(Seg{{5, 0, 0}, {5, 0, 9}}, Seg{{0, 0, 0}, {10, 0, 0}}));
  // |den| just below 1e-9 counts as parallel.
  EXPECT_FALSE(segments_cross(Seg{{0, 0, 0}, {0.00001f, 0, 0}}, Seg{{0, 0, 0}, {0, 0.00001f, 0}}));
}

}  // namespace

}  // namespace road_test
