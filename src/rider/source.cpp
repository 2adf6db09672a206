/*
 * Finds a rider's bytes by key and turns them into a character ready to animate. read_rider looks
 * in the riders folder first and falls back to the built-in riders; its bytes and rig text are
 * what Source::load takes to decode, check, attach and measure. Failures travel as text in the
 * result, running out of memory included. clip_library stands beside this and builds the body
 * clips from the built-in list.
 */
#include "rider/source.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/save.h"
#include "common/bounded_file.h"
#include "common/utf8.h"
#include "rider/builtin.h"
#include "rider/clips.h"
#include "splats/rig.h"
#include "splats/rig_attach.h"
#include "viggle/limits.h"
#include "vsplat/decode.h"
#include "vsplat/file.h"
#include "vsplat/install.h"

namespace rider::source {

namespace {

// A rider file or rig text in the riders folder may be as large as a downloaded rider.
constexpr std::uint64_t kFileCap = viggle::kFileLimit;
static_assert(kFileCap == vsplat::install::kMaxFileBytes, "an imported rider may be as large as a download");

// Spelled out as ASCII ranges so that the answer does not depend on the locale and bytes above 127
// are refused.
bool key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// No such file: the rider is not in the riders folder, which is no fault.
bool missing(const common::BoundedRead& read) {
  // The second code covers a path whose parent is not a folder, for example when "riders" itself
  // is a plain file.
  return read.fault == common::BoundedRead::Fault::Os &&
         (read.code == std::errc::no_such_file_or_directory || read.code == std::errc::not_a_directory);
}

std::string no_rider(std::string_view key) { return "no rider called " + std::string(key); }

}  // namespace

// With no dot or slash allowed, a key joined with ".vsplat" stays a single file name directly
// inside the folder. The empty check is needed because all_of is true for an empty range.
bool is_valid_key(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), key_char);
}

std::filesystem::path user_directory() { return app::save::data_folder() / "riders"; }

std::vector<std::string> shipped_keys() {
  std::vector<std::string> keys;
  for (const builtin::Row& row : builtin::offered()) keys.emplace_back(row.key);
  return keys;
}

std::vector<std::string> user_keys(const std::filesystem::path& folder) {
  std::vector<std::string> keys;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return keys;
  // Stepping with an error code keeps a failing folder from throwing; the keys found up to then
  // are still sorted and returned.
  for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    const std::filesystem::path& path = it->path();
    // The extension's case matters, and a file called just ".vsplat" has no extension, so it is
    // skipped. "a.b.vsplat" passes here, but its stem "a.b" fails the key check.
    if (path.extension() != ".vsplat") continue;
    std::string stem = common::utf8::lossy(path.stem().string());
    if (is_valid_key(stem)) keys.push_back(std::move(stem));
  }
  // Directory order is unspecified, so sorting keeps the list stable between calls.
  std::sort(keys.begin(), keys.end());
  return keys;
}

datafile::Result<RiderFile, std::string> read_rider(std::string_view key) {
  if (!is_valid_key(key)) return no_rider(key);
  const std::filesystem::path folder = user_directory();
  const std::string name(key);
  const std::filesystem::path path = folder / (name + ".vsplat");
  // Declared outside the try because the reason for a failed read is still needed after it.
  common::BoundedRead read;
  try {
    RiderFile file;
    read = vsplat::read_file(path, kFileCap, file.bytes);
    if (read) {
      // Read only once the rider itself is in hand. A rig that fails here leaves the rider without
      // one: a "reda.vsplat" in the folder with no "reda.rig" does not pick up the built-in rig.
      common::BoundedRead rig = common::read_bounded(folder / (name + ".rig"), kFileCap);
      if (rig && common::utf8::is_valid(rig.bytes)) file.rig = std::move(rig.bytes);
      return file;
    }
  } catch (const std::bad_alloc&) {
    return path.string() + ": " + std::make_error_code(std::errc::not_enough_memory).message();
  }
  // Only a missing file leads on to the built-in riders. Any other fault is reported, so a damaged
  // file is not silently replaced by a built-in rider of the same key.
  if (!missing(read)) return read.message(path, kFileCap);
  std::optional<RiderFile> builtin = builtin_rider(key);
  if (!builtin) return no_rider(key);
  return std::move(*builtin);
}

std::optional<RiderFile> builtin_rider(std::string_view key) {
  const builtin::Row* row = builtin::find(key);
  if (!row) return std::nullopt;
  RiderFile file{std::vector<uint8_t>(row->bytes.begin(), row->bytes.end()), std::nullopt};
  if (row->rig) file.rig = std::string(*row->rig);
  return file;
}

namespace {

// The order matters: size before decoding, rigging before attachment, and measuring last. May
// throw when memory runs out, so it is called through Source::load.
datafile::Result<Source, std::string> load_unguarded(std::span<const uint8_t> bytes,
                                                     std::optional<std::string_view> rig) {
  // A rider too large for the renderer is refused before it is decoded.
  if (auto sized = vsplat::install::check_size(bytes); !sized) return sized.error().message();
  auto decoded = vsplat::decode::decode(bytes);
  if (!decoded) return "decoding the splat: " + decoded.error().message();
  Source source;
  source.character = std::move(*decoded);
  splats::Character& c = source.character;
  // Influences pair with splats by index, so the counts must agree. Refusing an empty splat here
  // also meets vertical_extent's need for at least one.
  if (c.splats.empty() || c.influences.size() != c.splats.size()) {
    return std::string("the splat is empty or not rigged");
  }
  // What the installer refuses, for a file put in the riders folder by hand.
  if (auto rigged = vsplat::install::check_rigged(c); !rigged) return rigged.error().message();
  // Attaching extends this copy, while the character's own skeleton keeps its decoded bones. The
  // influences are re-bound in place through the reference c.
  source.skeleton = c.skeleton;
  if (rig) {
    auto parsed = splats::Rig::parse(*rig);
    if (!parsed) return "decoding the rig: " + parsed.error().message();
    auto attached = parsed->attach_all(source.skeleton, c.splats, c.influences);
    if (!attached) return "attaching the secondary motion: " + attached.error().message();
    source.springs = std::move(*attached);
  }
  const Extent extent = vertical_extent(c.splats);
  source.height = extent.height;
  source.base = extent.base;
  return source;
}

}  // namespace

datafile::Result<Source, std::string> Source::load(std::span<const uint8_t> bytes,
                                                   std::optional<std::string_view> rig) {
  // A file too large for the memory left is refused like any other, not the end of the game.
  try {
    return load_unguarded(bytes, rig);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return std::string("the splat does not fit in memory");
}

// Both steps use only data stored in the program: the list names the files, and read_clip supplies
// their bytes. The prefixes tell a list that does not parse from a clip that does not load.
datafile::Result<splats::ClipLibrary, std::string> clip_library() {
  auto list = splats::Rig::parse(builtin::clip_list());
  if (!list) return "decoding clips.rig: " + list.error().message();
  auto clips = list->load_clips(std::nullopt, builtin::read_clip);
  if (!clips) return "loading the rider clips: " + clips.error().message();
  return std::move(*clips);
}

}  // namespace rider::source
