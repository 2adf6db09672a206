#include "vsplat/install.h"

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "common/atomic_file.h"
#include "common/bounded_file.h"
#include "vsplat/decode.h"

namespace vsplat::install {
namespace fs = std::filesystem;
namespace {

// The reader's refusal without the path, which the error names already.
InstallError read_error(const fs::path& path, const common::BoundedRead& read) {
  return InstallError::io(path, read.code, read.reason(kMaxFileBytes));
}

// The file an opening failure concerns: the target when the writer refuses what stands there
// (a folder, a special file), else the partial file beside it.
fs::path failed_open_path(const fs::path& target, const common::FileWriter& writer, std::string_view suffix) {
  std::error_code ec;
  const fs::file_status status = fs::status(writer.target(), ec);
  if (!ec && fs::exists(status) && !fs::is_regular_file(status)) return target;
  fs::path partial = writer.target();
  partial += std::string(suffix);
  return partial;
}

// "a/..", "a/." and "a/" name a folder, not a file.
bool has_file_name(const fs::path& target) {
  const fs::path name = target.filename();
  return !name.empty() && name != "." && name != "..";
}

}  // namespace

InstallError InstallError::unreadable(VsplatError error) {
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
    case Kind::Io: return path.string() + ": " + text;
  }
  return {};
}

Result<void> check_rigged(const splats::Character& character) {
  const std::size_t splats = character.splats.size();
  if (splats == 0) return InstallError::not_rigged("the file has no splats");
  if (character.influences.size() != splats) {
    return InstallError::not_rigged(
        fmt::format("{} bone influences for {} splats", character.influences.size(), splats));
  }
  const std::size_t bones = character.skeleton.size();
  for (std::size_t k = 0; k < splats; ++k) {
    const splats::Influences& influence = character.influences[k];
    for (std::size_t j = 0; j < influence.bones.size(); ++j) {
      if (influence.weights[j] != 0 && influence.bones[j] >= bones) {
        return InstallError::not_rigged(
            fmt::format("splat {} names bone {}, the skeleton has {} bones", k, influence.bones[j], bones));
      }
    }
  }
  return {};
}

Result<splats::Character> install(std::span<const uint8_t> bytes, const fs::path& target) {
  auto decoded = decode::decode(bytes);
  if (!decoded) return InstallError::unreadable(std::move(decoded).error());
  if (auto rigged = check_rigged(*decoded); !rigged) return std::move(rigged).error();

  if (!has_file_name(target)) {
    return InstallError::io(target, std::make_error_code(std::errc::invalid_argument),
                            "the target has no file name");
  }
  const fs::path folder = target.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return InstallError::io(folder, error);
  }
  // Written as "<name>.partial" beside the target and renamed over it once whole.
  constexpr std::string_view kSuffix = ".partial";
  std::error_code error;
  common::FileWriter file = common::FileWriter::open(target, error, kSuffix);
  if (error) return InstallError::io(failed_open_path(target, file, kSuffix), error);
  if ((error = file.write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))) {
    return InstallError::io(file.written_path(), error);
  }
  if ((error = file.commit())) return InstallError::io(target, error);
  return std::move(decoded).value();
}

Result<splats::Character> install_file(const fs::path& source, const fs::path& target) {
  const common::BoundedRead read = common::read_bounded(source, kMaxFileBytes);
  if (!read) return read_error(source, read);
  return install(std::span(reinterpret_cast<const uint8_t*>(read.bytes.data()), read.bytes.size()), target);
}

}  // namespace vsplat::install
