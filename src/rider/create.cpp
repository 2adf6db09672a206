#include "rider/create.h"

#include <new>
#include <stdexcept>
#include <system_error>

#include "common/utf8.h"
#include "rider/source.h"
#include "vsplat/install.h"

namespace rider::create {

std::string bad_key(std::string_view key) {
  return "'" + std::string(key) + "' is not a usable rider key; use letters, digits, - and _";
}

std::variant<std::filesystem::path, std::string> import(const std::filesystem::path& path,
                                                        std::string_view key) {
  const std::filesystem::path folder = source::user_directory();
  if (!source::is_valid_key(key)) return bad_key(key);
  const std::filesystem::path target = folder / (std::string(key) + ".vsplat");
  // Only the character file is installed; a rig text already beside it stays.
  // A file too large for the memory left is refused on the form, and the game goes on.
  vsplat::install::Result<splats::Character> installed =
      vsplat::install::InstallError::io(path, std::make_error_code(std::errc::not_enough_memory));
  try {
    installed = vsplat::install::install_file(path, target);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  // The reader's error may quote the file's own bytes.
  if (!installed) return common::utf8::printable(installed.error().message());
  return target;
}

}  // namespace rider::create
