#pragma once
// Renaming of entry references after an aliased import.

#include <optional>
#include <string>

#include "dataformat/section.h"

namespace track::multisong {

// Replaces the name by its new name when the map holds it exactly.
inline void rename(std::string& name, const datafile::RenameMap& map) {
  if (auto it = map.find(name); it != map.end()) name = it->second;
}
inline void rename(std::optional<std::string>& name, const datafile::RenameMap& map) {
  if (name) rename(*name, map);
}

}  // namespace track::multisong
