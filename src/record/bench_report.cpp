/*
 * Turns measured numbers into the benchmark's text, using plain functions that touch neither a
 * device nor a clock. report() builds one string from top to bottom: counts rows pass through
 * cost() and millions(), ride rows through a lambda that takes its column widths from a table.
 * counter_slots() and median() stand apart from it and reduce raw readings to the kind of figures
 * the rows hold.
 */
#include "record/bench_report.h"

#include <algorithm>
#include <cstdio>

#include "common/numeric.h"

namespace bench {

namespace {

// Pads but never cuts: a text longer than the width is kept whole and pushes the rest of its row
// to the right.
std::string left(const std::string& text, std::size_t width) {
  if (text.size() >= width) return text;
  return text + std::string(width - text.size(), ' ');
}

std::string right(const std::string& text, std::size_t width) {
  if (text.size() >= width) return text;
  return std::string(width - text.size(), ' ') + text;
}

// snprintf returns the length the full text needs, even when the buffer is too small. So 1e300
// with 3 decimals, 305 characters, reports its size on the first call and is printed again into a
// string that fits.
std::string fixed(double value, int decimals) {
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, n);
  // One byte more than the text, for the terminator snprintf writes; the resize below drops it
  // again.
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%.*f", decimals, value);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string ms(double value) { return fixed(value, 3); }

std::string integer(uint64_t value) { return std::to_string(value); }

}  // namespace

// Marches, shaded steps and the two instance counts carry no weight, though the table prints them.
uint64_t cost(const Counts& c) {
  return c.volume_noise + c.sprite_noise + 3 * c.march_steps + 8 * c.volume_fragments +
         2 * c.sprite_fragments + c.composite_pixels;
}

// A tie needs a quotient that a double holds exactly, such as 0.125. 0.135 is stored slightly
// above its decimal value, so 135000 gives "0.14" by ordinary rounding.
std::string millions(uint64_t value) { return fixed(static_cast<double>(value) / 1'000'000.0, 2); }

std::array<uint64_t, 8> counter_slots(std::span<const uint32_t> words) {
  std::array<uint64_t, 8> slots{};
  // A slot is filled only when both of its words are there; a lone low word at the end is ignored.
  for (std::size_t s = 0; s < slots.size() && 2 * s + 1 < words.size(); ++s) {
    // The carry word is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    slots[s] = static_cast<uint64_t>(words[2 * s]) | (static_cast<uint64_t>(words[2 * s + 1]) << 32);
  }
  return slots;
}

double median(std::vector<double> times) {
  if (times.empty()) return 0;
  // Plain < is no valid ordering for std::sort once a NaN is among the times; comparing keys keeps
  // the order total.
  std::sort(times.begin(), times.end(), [](double a, double b) {
    return common::total_order_key(a) < common::total_order_key(b);
  });
  return times[times.size() / 2];
}

std::string report(uint32_t width, uint32_t height, uint64_t ride_steps,
                   std::span<const CountsRow> counts, std::span<const RideRow> rides) {
  std::string out = "bench at " + integer(width) + "x" + integer(height) + ", fixed step 1/60 s\n";

  out += left("scenario", 12) + " " + right("vol", 4) + " " + right("sprite", 6);
  for (const char* header :
       {"vol-frag", "marches", "steps", "shaded", "vol-noise", "spr-frag", "spr-noise", "COST"}) {
    out += " " + right(header, 9);
  }
  out += "\n";
  for (const CountsRow& row : counts) {
    const Counts& c = row.counts;
    out += left(row.name, 12) + " " + right(integer(c.volumes), 4) + " " +
           right(integer(c.sprites), 6);
    for (uint64_t value : {c.volume_fragments, c.marches, c.march_steps, c.shaded_steps,
                           c.volume_noise, c.sprite_fragments, c.sprite_noise, cost(c)}) {
      // The width 9 must match the header loop above, or the columns drift apart.
      out += " " + right(millions(value), 9);
    }
    out += "\n";
  }
  out += "pixel counts in millions per frame; COST = 1\u00d7noise + 3\u00d7steps + 8\u00d7vol-frag + "
         "2\u00d7spr-frag + 1\u00d7composite";
  if (rides.empty()) return out;

  out += "\nlong ride: " + integer(ride_steps) + " fixed steps of full throttle, every step rendered\n";
  struct Cell {
    const char* header;
    std::size_t width;
  };
  // line() looks widths up by position, so these entries and the cells of each ride row must keep
  // the same order and number.
  constexpr Cell kCells[] = {{"speed", 6},    {"peak-live", 9}, {"end-live", 8}, {"spawn/fr", 9},
                             {"sprite/fr", 9}, {"sort/fr", 8},   {"buffers", 7},  {"binds", 6},
                             {"bytes/fr", 9},  {"draw/fr", 7},   {"update ms", 9}, {"render avg", 9},
                             {"median ms", 9}, {"max ms", 9}};
  // Cells 2..15 after the name; " | " before cell 12.
  auto line = [&](const std::string& name, const std::vector<std::string>& cells) {
    std::string text = left(name, 8);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // Index 10 is "update ms", so the bar parts the counts from the wall-clock columns.
      text += (i == 10 ? " | " : " ") + right(cells[i], kCells[i].width);
    }
    return text + "\n";
  };
  std::vector<std::string> headers;
  for (const Cell& cell : kCells) headers.emplace_back(cell.header);
  out += line("scenario", headers);
  for (const RideRow& row : rides) {
    const RideCounts& c = row.counts;
    const RideTiming& t = row.timing;
    out += line(row.name, {integer(c.speed), integer(c.peak_live), integer(c.end_live),
                           integer(c.spawn_per_step), integer(c.sprites_per_step),
                           integer(c.sort_per_step), integer(c.buffers), integer(c.binds),
                           integer(c.bytes_per_step), integer(c.draws_per_step), ms(t.update),
                           ms(t.render_avg), ms(t.median), ms(t.max)});
  }
  out += "counts are deterministic; the ms columns are wall clock on this machine and vary with "
         "load\nmean ms per stage (CPU encode + GPU wait):";
  for (const RideRow& row : rides) {
    const RideTiming& t = row.timing;
    // The newline leads each row instead of ending it, which leaves the report without a trailing
    // one.
    out += "\n" + left(row.name, 8) + " world " + ms(t.world) + "  riders " + ms(t.riders) +
           "  effects " + ms(t.effects) + "  ui " + ms(t.ui);
  }
  return out;
}

}  // namespace bench
