/*
 * Reads a rider by key, loads it without a rig and hands it to the other `render`, returning none
 * at the first failed step.
 */
#include "rider/portrait_source.h"

#include "rider/source.h"

namespace rider::portrait {

std::optional<PortraitImage> render(std::string_view key, uint32_t size) {
  const auto file = source::read_rider(key);
  if (!file) return std::nullopt;
  auto loaded = source::Source::load(file->bytes, std::nullopt);
  if (!loaded) return std::nullopt;
  return render(loaded->character, loaded->skeleton, loaded->height, size);
}

}  // namespace rider::portrait
