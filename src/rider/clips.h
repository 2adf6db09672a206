#pragma once
// The body clips stored in the program: nine glTF binary files and the clip list (a rig text
// with only a "Clips" section) that names them.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace rider::builtin {

struct ClipFile {
  std::string_view name;  // "idle.glb", ...
  std::span<const uint8_t> bytes;
};

// The nine stored files, in the clip list's order.
std::span<const ClipFile> clip_files();
// The stored file with exactly that name.
std::optional<std::span<const uint8_t>> clip_file(std::string_view name);
// The built-in clip list.
std::string_view clip_list();

}  // namespace rider::builtin
