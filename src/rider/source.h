#pragma once
// Where riders come from: the player's riders folder or the riders stored in the program.
// A rider's bytes and optional rig text become a Source: the decoded character with its
// tails and capes attached and its standing height measured. Also the body clip library
// that every figure plays.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dataformat/error.h"
#include "splats/animator.h"
#include "splats/character.h"
#include "splats/springs.h"

namespace rider::source {

// At least one character, each an ASCII letter, digit, "-" or "_"; case matters.
bool is_valid_key(std::string_view key);

// "dovr-racing/riders" under $XDG_DATA_HOME when set, else under $HOME/.local/share, else
// under "."; read from the environment at every call.
std::filesystem::path user_directory();

// The keys offered for choice among the built-in riders: "reda".
std::vector<std::string> shipped_keys();

// The keys of the "<key>.vsplat" files in the folder, sorted by bytes; empty when the
// folder cannot be listed.
std::vector<std::string> user_keys(const std::filesystem::path& folder);

struct RiderFile {
  std::vector<uint8_t> bytes;
  std::optional<std::string> rig;  // none when missing, refused or not UTF-8
};

// "<key>.vsplat" (and "<key>.rig" beside it) from the riders folder, else a copy of the
// built-in rider of that key. Fails with "no rider called {key}" for an invalid key or a
// rider that does not exist, and with the reader's reason for a "<key>.vsplat" that is there
// but refused (not a regular file, over the cap, unreadable): that one never falls back.
datafile::Result<RiderFile, std::string> read_rider(std::string_view key);
// A copy of the built-in rider of that key, whatever the riders folder holds.
std::optional<RiderFile> builtin_rider(std::string_view key);

// The y range of the splats without the lowest and highest half percent (the whole range
// below 200 splats); at least one splat.
using splats::Extent;
using splats::vertical_extent;

struct Source {
  splats::Character character;  // influences re-bound by the rig attachment
  splats::Skeleton skeleton;    // the character's, plus the bones of its tails and capes
  std::vector<splats::AttachedChain> springs;
  float height = 0.1f;
  float base = 0;

  // Decodes, checks the rigging and that every number is finite, attaches the rig and
  // measures; the failure's text (also when the file does not fit in memory).
  static datafile::Result<Source, std::string> load(std::span<const uint8_t> bytes,
                                                    std::optional<std::string_view> rig);
};

// The nine built-in body clips with the settings of the built-in clip list.
datafile::Result<splats::ClipLibrary, std::string> clip_library();

}  // namespace rider::source
