#include "rider/builtin.h"

#include <array>

#include "rider/rig_texts.h"

// The rider files, made by gen_riders at build time and compiled in.
#define DOVR_RIDER(key)                                 \
  namespace dovr_assets {                               \
  extern const unsigned char rider_##key[];             \
  extern const std::size_t rider_##key##_size;          \
  }
DOVR_RIDER(reda)
DOVR_RIDER(ottilie)
DOVR_RIDER(dune)
DOVR_RIDER(pip)
DOVR_RIDER(vex)
DOVR_RIDER(marrow)
DOVR_RIDER(sol)
#undef DOVR_RIDER

namespace rider::builtin {

namespace {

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
