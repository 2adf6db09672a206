/*
 * Checks the report's text character by character, the arithmetic behind its figures, and the
 * error texts bench::run gives for arguments it must refuse. The layout tests build rows by hand,
 * call report() and compare the result line by line. The last test writes known words to a real
 * buffer and reads them back, and is skipped where no headless device can be opened.
 */
#include "record/bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "capture/stillcap.h"
#include "record/bench_report.h"

namespace bench_test {

namespace {

// Splits at newlines and keeps empty pieces, so a trailing newline would add an empty last element
// and break the size checks. On the last piece, end is npos and substr clamps the huge count to
// the rest of the text.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

TEST(BenchReport, MillionsRoundToTwoDecimalsTiesToEven) {
  const struct {
    uint64_t value;
    const char* text;
  } cases[] = {{1'234'567, "1.23"}, {5'000, "0.01"}, {125'000, "0.12"},
               {135'000, "0.14"}, {0, "0.00"},      {18'446'744'073'709'551'615ull, "18446744073709.55"}};
  for (const auto& c : cases) EXPECT_EQ(bench::millions(c.value), c.text) << c.value;
}

TEST(BenchReport, CountsTableWithoutRides) {
  bench::Counts vol{};
  vol.volumes = 3;
  vol.sprites = 120;
  vol.volume_fragments = 1'234'567;
  vol.marches = 5'000;
  vol.march_steps = 125'000;
  vol.composite_pixels = 64 * 36;
  bench::Counts none{};
  none.sprites = 7;
  none.sprite_fragments = 1'000'000;
  none.sprite_noise = 500'000;
  const std::vector<bench::CountsRow> counts{{"title", vol}, {"a-long-name13", none}};
  const std::string text = bench::report(64, 36, 4, counts, {});
  const auto l = lines(text);
  // Title, header, two rows and the legend; with no rides the report stops there.
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[0], "bench at 64x36, fixed step 1/60 s");
  EXPECT_EQ(l[1],
            "scenario      vol sprite  vol-frag   marches     steps    shaded vol-noise  spr-frag "
            "spr-noise      COST");
  // 8 x 1234567 + 3 x 125000 + 2304 composite = 10253840.
  EXPECT_EQ(l[2],
            "title           3    120      1.23      0.01      0.12      0.00      0.00      0.00 "
            "     0.00     10.25");
  // 13 characters push the row one to the right; no composite term without volumes:
  // 2 x 1000000 + 500000.
  EXPECT_EQ(l[3],
            "a-long-name13    0      7      0.00      0.00      0.00      0.00      0.00      1.00 "
            "     0.50      2.50");
  EXPECT_EQ(l[4],
            "pixel counts in millions per frame; COST = 1\u00d7noise + 3\u00d7steps + 8\u00d7vol-frag + "
            "2\u00d7spr-frag + 1\u00d7composite");
  EXPECT_NE(text.back(), '\n');
}

// Each weighted field holds a different power of ten, so a wrong weight or two swapped fields
// would change the sum, 128311.
TEST(BenchReport, CostAddsTheWeightedCounts) {
  bench::Counts c{};
  c.volume_noise = 1;
  c.sprite_noise = 10;
  c.march_steps = 100;
  c.volume_fragments = 1000;
  c.sprite_fragments = 10000;
  c.composite_pixels = 100000;
  c.marches = 999;       // not a term
  c.shaded_steps = 999;  // not a term
  EXPECT_EQ(bench::cost(c), 1u + 10 + 300 + 8000 + 20000 + 100000);
}

TEST(BenchReport, LongRideSection) {
  bench::RideRow ride{"ride", {}, {}};
  // Both lists fill the structs by position, so reordering the fields in the header would silently
  // move these values to other columns.
  ride.counts = {38, 900, 850, 12, 400, 90, 2, 3, 12345, 4};
  ride.timing = {1.0, 0.25, 2.5, 0.75, 0.0625, 4.5, 4.0, 9.0};
  bench::RideRow boost = ride;
  boost.name = "boostlonger";
  const std::string text = bench::report(1280, 720, 60, {}, std::vector{ride, boost});
  const auto l = lines(text);
  // Three lines come before the ride section even without counts rows: title, counts header and
  // legend. The section adds its heading, a header, two rows, two fixed lines and two stage rows.
  ASSERT_EQ(l.size(), 11u);
  EXPECT_EQ(l[3], "long ride: 60 fixed steps of full throttle, every step rendered");
  EXPECT_EQ(l[4],
            "scenario  speed peak-live end-live  spawn/fr sprite/fr  sort/fr buffers  binds  bytes/fr "
            "draw/fr | update ms render avg median ms    max ms");
  // 0.0625 is an exact tie at three decimals and goes to the even digit, 0.062.
  EXPECT_EQ(l[5],
            "ride         38       900      850        12       400       90       2      3     12345 "
            "      4 |     0.062     4.500     4.000     9.000");
  // The name overruns its 8 columns by three and stays whole. The four spaces after it are the
  // separator and the first three of the padding before 38.
  EXPECT_EQ(l[6].substr(0, 15), "boostlonger    ");
  EXPECT_EQ(l[7],
            "counts are deterministic; the ms columns are wall clock on this machine and vary with load");
  EXPECT_EQ(l[8], "mean ms per stage (CPU encode + GPU wait):");
  EXPECT_EQ(l[9], "ride     world 1.000  riders 0.250  effects 2.500  ui 0.750");
  EXPECT_EQ(l[10], "boostlonger world 1.000  riders 0.250  effects 2.500  ui 0.750");
}

// Word pairs map to slots by index: words 4 and 5 make slot 2, and word 15 is the carry of slot 7,
// worth 2^32 on its own.
TEST(BenchReport, CounterSlotsReadLowAndCarryWords) {
  std::vector<uint32_t> words(16, 0);
  words[0] = 7;
  words[4] = 0x00000010;  // slot 2: low word after a wrap
  words[5] = 3;           // its carry word
  words[15] = 1;
  const auto slots = bench::counter_slots(words);
  EXPECT_EQ(slots[0], 7u);
  EXPECT_EQ(slots[2], 0x10u + (3ull << 32));
  EXPECT_EQ(slots[7], 1ull << 32);
  // A short buffer leaves the missing slots at 0.
  const auto short_slots = bench::counter_slots(std::span(words).first(5));
  EXPECT_EQ(short_slots[0], 7u);
  // The five words end with slot 2's low word, 0x10. Without its carry word the slot stays 0
  // instead of reading 16.
  EXPECT_EQ(short_slots[2], 0u);
}

// The values 1 to 600 sort so that index 300 holds 301, where averaging the two middle values
// would give 300.5. With three values, index 1 is the true middle.
TEST(BenchReport, MedianIsTheUpperMiddle) {
  std::vector<double> times(600);
  std::iota(times.begin(), times.end(), 1.0);
  std::shuffle(times.begin(), times.end(), std::mt19937(7));
  EXPECT_EQ(bench::median(times), 301.0);
  EXPECT_EQ(bench::median({3.0, 1.0, 2.0}), 2.0);
}

// "title" comes first in the list but takes no long ride, so the error names the first entry that
// does.
TEST(Bench, ZeroRideStepsFailsBeforeAnyWork) {
  const std::vector<std::string> ride{"title", "ride"};
  auto ran = bench::run(ride, {{8, 8}, 0});
  ASSERT_TRUE(std::holds_alternative<bench::Failure>(ran));
  EXPECT_EQ(std::get<bench::Failure>(ran).text, "ride: --ride-steps needs at least 1 step");
  // The default list holds "ride" too.
  auto defaults = bench::run({}, {{8, 8}, 0});
  ASSERT_TRUE(std::holds_alternative<bench::Failure>(defaults));
  EXPECT_EQ(std::get<bench::Failure>(defaults).text, "ride: --ride-steps needs at least 1 step");
  // The first scenario with a long ride is named, once.
  auto boost = bench::run(std::vector<std::string>{"title", "boost", "ride"}, {{8, 8}, 0});
  ASSERT_TRUE(std::holds_alternative<bench::Failure>(boost));
  EXPECT_EQ(std::get<bench::Failure>(boost).text, "boost: --ride-steps needs at least 1 step");
}

// Several cases break more than one rule, to pin down which check wins. "nosuch" with size 64x0
// and 0 steps gets the size error, so the size is checked before the step count and the scenario
// name. 36001 is the first step count over the limit.
TEST(Bench, RefusedSizesAndRideLengthsFailBeforeAnyWork) {
  const uint64_t huge = std::numeric_limits<uint64_t>::max();
  const std::string empty = "unsupported image size 0x0: the width and height must be at least 1";
  const struct {
    std::vector<std::string> names;
    bench::Options options;
    std::string text;
  } cases[] = {
      {{"title"}, {{0, 0}, 600}, "title: " + empty},
      {{}, {{0, 0}, 600}, "ride: " + empty},  // the default list begins with ride
      {{"nosuch", "ride"},
       {{64, 0}, 0},
       "nosuch: unsupported image size 64x0: the width and height must be at least 1"},
      {{"title", "ride"}, {{8, 8}, 36001}, "ride: --ride-steps 36001 is above 36000"},
      {{"boost"}, {{8, 8}, 4'000'000'000}, "ride: --ride-steps 4000000000 is above 36000"},
      {{}, {{8, 8}, huge}, "ride: --ride-steps 18446744073709551615 is above 36000"},
      // Without a long ride the step count is not used; staging fails first.
      {{"nosuch"}, {{8, 8}, huge}, "nosuch: unknown scenario nosuch"},
  };
  for (const auto& c : cases) {
    auto ran = bench::run(c.names, c.options);
    // The expected text is added to the message because it tells which case of the table failed.
    ASSERT_TRUE(std::holds_alternative<bench::Failure>(ran)) << c.text;
    EXPECT_EQ(std::get<bench::Failure>(ran).text, c.text);
  }
}

// The step count of 0 is no error here, since no entry in the list takes a long ride.
TEST(Bench, UnknownScenarioNamesTheScenario) {
  const std::vector<std::string> names{"nosuch"};
  auto ran = bench::run(names, {{8, 8}, 0});
  ASSERT_TRUE(std::holds_alternative<bench::Failure>(ran));
  EXPECT_EQ(std::get<bench::Failure>(ran).text, "nosuch: unknown scenario nosuch");
}

TEST(Bench, ReadCountersCombinesTheCarryWord) {
  auto headless = stillcap::Headless::blocking();
  if (!headless) GTEST_SKIP() << headless.error().message();
  const gpu::Device& device = headless->device;
  // 64 bytes hold the eight slots of two 32-bit words each. CopyDst is what write_buffer needs,
  // and CopySrc allows copying the contents out again.
  const gpu::Buffer counters = device.create_buffer(
      {.label = "counters", .size = 64, .usage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc |
                                                 gpu::BufferUsage::CopyDst});
  std::vector<uint32_t> words(16, 0);
  // Slot 1 gets a low word of all ones and a carry of 2, together 12884901887. A low word widened
  // with its sign would spoil the upper half.
  words[2] = 0xffffffffu;
  words[3] = 2;
  words[14] = 42;
  headless->queue.write_buffer(counters, 0, std::as_bytes(std::span(words)));
  auto read = bench::read_counters(device, headless->queue, counters);
  // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
  // inside the template arguments.
  ASSERT_TRUE((std::holds_alternative<std::array<uint64_t, 8>>(read)));
  const auto& slots = std::get<std::array<uint64_t, 8>>(read);
  EXPECT_EQ(slots[1], 0xffffffffull + (2ull << 32));
  EXPECT_EQ(slots[7], 42u);
  EXPECT_EQ(slots[0], 0u);
}

}  // namespace

}  // namespace bench_test
