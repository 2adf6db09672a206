#pragma once
// The riders stored in the program: a key, the bytes of a ".vsplat" file and an optional rig
// text each.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace rider::builtin {

struct Row {
  std::string_view key;
  std::span<const uint8_t> bytes;
  std::optional<std::string_view> rig;
};

// The riders offered for choice: reda alone.
std::span<const Row> offered();
// The cast, reachable by key but never offered: ottilie, dune, pip, vex, marrow, sol.
std::span<const Row> cast();
// The row of a key in either table, or null.
const Row* find(std::string_view key);

}  // namespace rider::builtin
