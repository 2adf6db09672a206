/*
 * Holds the nine clip files and the text list that names them, and looks files up by name. The
 * clip reader reduces a path to its last component and hands back a copy of the matching stored
 * file, so a path written for a folder on disk resolves to the compiled-in bytes.
 */
#include "rider/clips.h"

#include <array>
#include <cstddef>

#include "common/embedded.h"
#include "common/utf8.h"

// The clip files, made by gen_clips at build time and compiled in.
DOVR_EMBEDDED(clip_idle)
DOVR_EMBEDDED(clip_walk)
DOVR_EMBEDDED(clip_run)
DOVR_EMBEDDED(clip_crouch)
DOVR_EMBEDDED(clip_fall)
DOVR_EMBEDDED(clip_jump)
DOVR_EMBEDDED(clip_dash)
DOVR_EMBEDDED(clip_hurt)
DOVR_EMBEDDED(clip_win)

namespace rider::builtin {

namespace {

#define DOVR_FILE(name) \
  ClipFile { #name ".glb", {dovr_assets::clip_##name, dovr_assets::clip_##name##_size} }

const std::array<ClipFile, 9> files = {DOVR_FILE(idle), DOVR_FILE(walk), DOVR_FILE(run),
                                       DOVR_FILE(crouch), DOVR_FILE(fall), DOVR_FILE(jump),
                                       DOVR_FILE(dash), DOVR_FILE(hurt), DOVR_FILE(win)};

#undef DOVR_FILE

// Each "file" line must equal a name in the table above, since lookup by that name is exact.
constexpr std::string_view list =
    "# Clips\n\n"
    "## idle\nfile idle.glb\nplayback loop\nblend 0.25\n\n"
    "## walk\nfile walk.glb\nplayback loop\nblend 0.2\n\n"
    "## run\nfile run.glb\nplayback loop\nblend 0.25\n\n"
    "## crouch\nfile crouch.glb\nplayback loop\nblend 0.2\n\n"
    "## fall\nfile fall.glb\nplayback loop\nblend 0.2\n\n"
    "## jump\nfile jump.glb\nplayback once\nblend 0.1\n\n"
    "## dash\nfile dash.glb\nplayback loop\nblend 0.1\n\n"
    "## hurt\nfile hurt.glb\nplayback once\nblend 0.05\n\n"
    "## win\nfile win.glb\nplayback loop\nblend 0.2\n\n";

}  // namespace

std::span<const ClipFile> clip_files() { return files; }

std::optional<std::span<const uint8_t>> clip_file(std::string_view name) {
  for (const ClipFile& f : files) {
    if (f.name == name) return f.bytes;
  }
  return std::nullopt;
}

std::string_view clip_list() { return list; }

std::optional<std::vector<uint8_t>> read_clip(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // "clips/idle.glb" gives "idle.glb", and a path without a slash is used whole. A trailing slash
  // leaves an empty name, which matches no file and ends in nothing.
  const std::string_view last = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (!common::utf8::is_valid(last)) return std::nullopt;
  const auto bytes = clip_file(last);
  if (!bytes) return std::nullopt;
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace rider::builtin
