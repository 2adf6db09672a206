#pragma once
// The body clips stored in the program: nine glTF binary files and the clip list (a rig text
// with only a "Clips" section) that names them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
// The clip reader of the built-in list: a copy of the stored file whose name equals the
// path's last component exactly (which must be valid UTF-8), or nothing.
std::optional<std::vector<uint8_t>> read_clip(const std::string& path);

}  // namespace rider::builtin
