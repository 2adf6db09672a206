/*
 * Keeps two constant tables of compiled-in riders, each row joining a key to its file bytes and
 * rig text, and finds a row by a linear search over both, the offered riders first.
 */
#include "rider/builtin.h"

#include <array>

#include "common/embedded.h"
#include "rider/rig_texts.h"

// The rider files, made by gen_riders at build time and compiled in.
DOVR_EMBEDDED(rider_reda)
DOVR_EMBEDDED(rider_ottilie)
DOVR_EMBEDDED(rider_dune)
DOVR_EMBEDDED(rider_pip)
DOVR_EMBEDDED(rider_vex)
DOVR_EMBEDDED(rider_marrow)
DOVR_EMBEDDED(rider_sol)

namespace rider::builtin {

namespace {

// The key is pasted into the asset symbol names as well as quoted, so it must be spelled exactly
// as in the DOVR_EMBEDDED lines.
#define DOVR_ROW(key) \
  Row { #key, {dovr_assets::rider_##key, dovr_assets::rider_##key##_size}, rig_text(#key) }

const std::array<Row, 1> offered_rows = {DOVR_ROW(reda)};
const std::array<Row, 6> cast_rows = {DOVR_ROW(ottilie), DOVR_ROW(dune), DOVR_ROW(pip),
                                      DOVR_ROW(vex),     DOVR_ROW(marrow), DOVR_ROW(sol)};

#undef DOVR_ROW

}  // namespace

std::span<const Row> offered() { return offered_rows; }
std::span<const Row> cast() { return cast_rows; }

const Row* find(std::string_view key) {
  for (const auto table : {offered(), cast()}) {
    for (const Row& row : table) {
      if (row.key == key) return &row;
    }
  }
  return nullptr;
}

}  // namespace rider::builtin
