/*
 * Turns the bytes of a character file into a checked character and puts those same bytes at a
 * target path. The size is judged from the header, the bytes are decoded, then the rigging, the
 * numbers and the drawing cost are tested, and the first failure comes back as an InstallError.
 * The target is examined and its folder made after the bytes have passed, so a refused rider
 * leaves the disk as it was. The write goes through a FileWriter, whose commit puts the file in
 * place.
 */
#include "vsplat/install.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/atomic_file.h"
#include "common/bounded_file.h"
#include "splats/render/capacity.h"
#include "vsplat/decode.h"
#include "vsplat/file.h"

namespace vsplat::install {
namespace fs = std::filesystem;
namespace {

// The reader's refusal without the path, which the error names already.
InstallError read_error(const fs::path& path, const common::BoundedRead& read) {
  return InstallError::io(path, read.code, read.reason(kMaxFileBytes));
}

// The file an opening failure concerns: the target as given when the writer refuses what
// stands there (a folder, a special file), else the file it would have replaced.
fs::path failed_open_path(const fs::path& target, const common::FileWriter& writer) {
  std::error_code ec;
  // The status follows links, so a link to a folder or a device counts as what it names, and the
  // path the caller gave is the one reported.
  const fs::file_status status = fs::status(writer.target(), ec);
  if (writer.target().empty() || (!ec && fs::exists(status) && !fs::is_regular_file(status))) return target;
  return writer.written_path();
}

// "a/..", "a/." and "a/" name a folder, not a file.
bool has_file_name(const fs::path& target) {
  // filename() is empty for "a/" and "/", and gives the dots themselves for "a/." and "a/..",
  // hence the three comparisons.
  const fs::path name = target.filename();
  return !name.empty() && name != "." && name != "..";
}

bool finite(float v) { return std::isfinite(v); }
bool finite(const splats::Vector& v) { return finite(v.x) && finite(v.y) && finite(v.z); }
bool finite(const std::array<float, 4>& v) { return finite(v[0]) && finite(v[1]) && finite(v[2]) && finite(v[3]); }
bool finite(const splats::Pose& p) {
  return finite(p.rotor.scalar) && finite(p.rotor.xy) && finite(p.rotor.xz) && finite(p.rotor.yz) &&
         finite(p.translation);
}

// What of the splat is not finite, or nothing.
const char* not_finite_part(const splats::Splat& s) {
  // Parts are tried in this order and the first at fault is named, even when several are. A zero
  // or negative scale is finite and passes.
  if (!finite(s.position)) return "a position";
  if (!finite(s.scale)) return "a scale";
  if (!finite(s.rotation)) return "a rotation";
  if (!finite(s.color[0]) || !finite(s.color[1]) || !finite(s.color[2])) return "a colour";
  if (!finite(s.color[3])) return "an opacity";
  return nullptr;
}

// The largest splat within the renderer's scale bound, and the cost within its budget.
Result<void> check_drawing(const splats::Character& character) {
  float largest = 0;
  // Relies on finite scales: a NaN compares false with everything, so max would pass over it.
  // Starting from 0, a negative scale never raises the result.
  for (const splats::Splat& s : character.splats) largest = std::max({largest, s.scale.x, s.scale.y, s.scale.z});
  if (largest > splats::render::kMaxSplatScale) {
    return InstallError::undrawable(fmt::format("a splat has a scale of {:.3g} m, more than the {} m the renderer "
                                                "can draw",
                                                largest, splats::render::kMaxSplatScale));
  }
  // The cost is measured against the character's own height, so the same splats cost more on a
  // shorter rider, as the text "times its height squared" says.
  const float height = splats::vertical_extent(character.splats).height;
  const double cost = splats::render::drawing_cost(character.splats, height);
  if (cost > splats::render::kCostBudget) {
    return InstallError::undrawable(
        fmt::format("the rider's splats cover {:.0f} times its height squared, more than the {} the renderer "
                    "draws",
                    cost, splats::render::kCostBudget));
  }
  return {};
}

}  // namespace

InstallError InstallError::unreadable(VsplatError error) {
  // The kind keeps its default, Unreadable, and the text stays empty, since message() takes its
  // words from the reader's error.
  InstallError e;
  e.reader = std::move(error);
  return e;
}

InstallError InstallError::not_rigged(std::string text) {
  InstallError e;
  e.kind = Kind::NotRigged;
  e.text = std::move(text);
  return e;
}

InstallError InstallError::not_finite(std::string text) {
  InstallError e;
  e.kind = Kind::NotFinite;
  e.text = std::move(text);
  return e;
}

InstallError InstallError::undrawable(std::string text) {
  InstallError e;
  e.kind = Kind::Undrawable;
  e.text = std::move(text);
  return e;
}

InstallError InstallError::io(fs::path path, std::error_code code) {
  std::string text = code.message();
  return io(std::move(path), code, std::move(text));
}

InstallError InstallError::io(fs::path path, std::error_code code, std::string text) {
  InstallError e;
  e.kind = Kind::Io;
  e.path = std::move(path);
  e.code = code;
  e.text = std::move(text);
  return e;
}

std::string InstallError::message() const {
  switch (kind) {
    case Kind::Unreadable: return "not a readable .vsplat: " + reader.message();
    case Kind::NotRigged: return "not rigged: " + text;
    case Kind::NotFinite:
    case Kind::Undrawable: return text;
    case Kind::Io: return path.string() + ": " + text;
  }
  // Each kind returns inside the switch, so this is reached only with a value outside the
  // enumeration.
  return {};
}

Result<void> check_size(std::span<const uint8_t> bytes) {
  const auto count = decode::splat_count(bytes);
  // An unreadable header is no refusal here: decode runs next in read_rider and names the fault
  // more exactly.
  if (!count) return {};
  const uint64_t most = splats::render::most_splats();
  if (*count > most) {
    return InstallError::undrawable(
        fmt::format("the rider has {} splats, more than the {} the renderer can draw", *count, most));
  }
  constexpr uint64_t per_splat = sizeof(splats::Splat) + sizeof(splats::Influences);
  // Dividing the cap, instead of multiplying the count, keeps the comparison free of overflow. In
  // the text the shift by 20 rounds down to whole MiB, so the cap shows as 256.
  if (*count > kMaxDecodedBytes / per_splat) {
    return InstallError::undrawable(fmt::format("the rider takes {} MiB decoded, more than the {} MiB a rider may",
                                                (*count * per_splat) >> 20, kMaxDecodedBytes >> 20));
  }
  return {};
}

Result<void> check_rigged(const splats::Character& character) {
  const std::size_t splats = character.splats.size();
  if (splats == 0) return InstallError::not_rigged("the file has no splats");
  // The loops below index influences by splat number, so the two counts must agree before either
  // runs.
  if (character.influences.size() != splats) {
    return InstallError::not_rigged(
        fmt::format("{} bone influences for {} splats", character.influences.size(), splats));
  }
  const std::size_t bones = character.skeleton.size();
  for (std::size_t k = 0; k < splats; ++k) {
    const splats::Influences& influence = character.influences[k];
    for (std::size_t j = 0; j < influence.bones.size(); ++j) {
      // The comparison with 0 is exact: a weight of 1e-9 counts, and so does a NaN, while a slot
      // of weight 0 may name any bone. With 86 bones the last valid index is 85.
      if (influence.weights[j] != 0 && influence.bones[j] >= bones) {
        return InstallError::not_rigged(
            fmt::format("splat {} names bone {}, the skeleton has {} bones", k, influence.bones[j], bones));
      }
    }
  }
  // A second pass over the splats, so that a stray bone in a late splat is reported ahead of a bad
  // number in an early one.
  for (std::size_t k = 0; k < splats; ++k) {
    if (const char* part = not_finite_part(character.splats[k])) {
      return InstallError::not_finite(fmt::format("the splat has {} that is not finite", part));
    }
    if (!finite(character.influences[k].weights)) {
      return InstallError::not_finite("the splat has a bone weight that is not finite");
    }
  }
  // Finite rest poses can still add up to an infinite one along a chain of bones.
  const std::vector<splats::Pose> model = character.skeleton.bind_poses();
  for (std::size_t b = 0; b < bones; ++b) {
    // Two offsets of 3e38 are each finite, but a child bone at their sum, 6e38, lies past the
    // float maximum of about 3.4e38; the rest test alone would miss it.
    if (!finite(character.skeleton.bones()[b].rest) || !finite(model[b])) {
      return InstallError::not_finite(fmt::format("joint {} has a transform that is not finite", b));
    }
  }
  // Comes last because its comparisons mean nothing until the splats are known to be finite.
  return check_drawing(character);
}

Result<void> check_target(const fs::path& target) {
  if (!has_file_name(target)) {
    return InstallError::io(target, std::make_error_code(std::errc::invalid_argument),
                            "the target has no file name");
  }
  std::error_code ec;
  const fs::file_status status = fs::status(target, ec);
  // The status follows links, so a link to a device is refused too. A missing target passes, and
  // so does a folder, which install reports when it opens or commits the file.
  if (!ec && (fs::is_fifo(status) || fs::is_character_file(status) || fs::is_block_file(status) ||
              fs::is_socket(status))) {
    return InstallError::io(target, std::make_error_code(std::errc::invalid_argument), "not a regular file");
  }
  return {};
}

Result<splats::Character> read_rider(std::span<const uint8_t> bytes) {
  // Must come before decode, so that a header announcing too many splats is refused before memory
  // is spent on them.
  if (auto sized = check_size(bytes); !sized) return std::move(sized).error();
  auto decoded = decode::decode(bytes);
  if (!decoded) return InstallError::unreadable(std::move(decoded).error());
  if (auto rigged = check_rigged(*decoded); !rigged) return std::move(rigged).error();
  return std::move(decoded).value();
}

Result<splats::Character> install(std::span<const uint8_t> bytes, const fs::path& target) {
  // Nothing on disk is touched until the bytes have passed, not even to make the target's folder.
  auto decoded = read_rider(bytes);
  if (!decoded) return std::move(decoded).error();

  if (auto usable = check_target(target); !usable) return std::move(usable).error();
  const fs::path folder = target.parent_path();
  // A bare name such as "ada.vsplat" has an empty parent: the file goes into the current folder
  // and there is none to make.
  if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    // For a folder that exists already create_directories returns false without an error, so the
    // code is tested and not the return value.
    if (error) return InstallError::io(folder, error);
  }
  // Written to a temporary of its own beside the target ("<name>.<pid>.<XXXXXX>.partial" where
  // it needs a name) and renamed over it once whole.
  std::error_code error;
  common::FileWriter file = common::FileWriter::open(target, error, ".partial");
  if (error) return InstallError::io(failed_open_path(target, file), error);
  // The input bytes go out as they came, not a new encoding of the decoded character, so the
  // installed file equals the input.
  if ((error = file.write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))) {
    return InstallError::io(file.written_path(), error);
  }
  // Until this succeeds the older file still stands at the target.
  if ((error = file.commit())) return InstallError::io(target, error);
  return std::move(decoded).value();
}

Result<splats::Character> install_file(const fs::path& source, const fs::path& target) {
  std::vector<uint8_t> bytes;
  const common::BoundedRead read = read_file(source, kMaxFileBytes, bytes);
  // A failed read names the source; Io errors from install name the target, its folder or the file
  // being written.
  if (!read) return read_error(source, read);
  return install(bytes, target);
}

}  // namespace vsplat::install
