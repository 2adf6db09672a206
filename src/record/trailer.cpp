/*
 * Turns a shot's name and tick into one tick's controls without keeping any state. input() strips
 * the prefix, takes the word up to the next dash and picks a script by it. The scripts build on
 * each other: riding() starts from idle(), and drift() from riding().
 */
#include "record/trailer.h"

#include <cmath>

namespace record::trailer {

namespace {

constexpr std::string_view kPrefix = "trailer-";

app::RideInput idle() {
  app::RideInput in = app::RideInput::neutral();
  in.roll = 2;
  return in;
}

app::RideInput riding(bool boost) {
  app::RideInput in = idle();
  in.throttle = 1.0f;
  in.boost = boost;
  return in;
}

// The drift figure: 72 ticks drifting, 72 straightening, each pair to alternate sides.
app::RideInput drift(uint32_t n) {
  app::RideInput in = riding(false);
  const uint32_t p = n % 144;
  const float a = (n / 144) % 2 == 0 ? 0.7f : -0.7f;
  if (p < 72) {
    in.move_x = a;
    in.drift = true;
  } else {
    in.move_x = -0.5f * a;
  }
  return in;
}

}  // namespace

std::optional<app::RideInput> input(std::string_view name, uint32_t n) {
  if (name.size() < kPrefix.size() || !name.starts_with(kPrefix)) return std::nullopt;
  std::string_view word = name.substr(kPrefix.size());
  // Without a second dash find() gives npos, and the whole rest is kept.
  word = word.substr(0, word.find('-'));

  if (word == "gun") {
    app::RideInput in = riding(false);
    in.fire = true;
    in.move_x = 0.15f * std::sin(0.9f * (static_cast<float>(n) / 60.0f));
    return in;
  }
  if (word == "say" || word == "brief") {
    app::RideInput in = idle();
    // The n > 179 test comes first because n is unsigned: below 180, n - 180 would wrap, and tick
    // 104 would pass the modulo.
    in.radio_next = n > 179 && (n - 180) % 180 == 0;
    return in;
  }
  if (word == "roll") {
    app::RideInput in = riding(true);
    // Ticks 216 and 384 give 0 and tick 300 gives 1; the ticks between keep idle()'s 2.
    if (n > 215 && (n - 216) % 84 == 0) in.roll = static_cast<uint8_t>(((n - 216) / 84) % 2);
    return in;
  }
  if (word == "talk") {
    app::RideInput in = idle();
    in.interact = n == 240;
    in.radio_next = n > 240 && (n - 240) % 168 == 0;
    return in;
  }
  if (word == "boost") return riding(true);
  if (word == "drift") return drift(n);
  if (word == "beacon") return riding(false);
  return idle();
}

bool holds_camera(std::string_view name) {
  return name.size() >= 12 && name.starts_with("trailer-say-");
}

app::RideInput lesson_learned() {
  app::RideInput in = idle();
  in.move_x = 1.0f;
  in.throttle = 1.0f;
  return in;
}

}  // namespace record::trailer
