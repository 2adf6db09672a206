#pragma once
// Adding a rider from the hangar: the key check, where the new rider goes, and installing an
// imported ".vsplat" file there.

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace rider::create {

// "'{key}' is not a usable rider key; use letters, digits, - and _".
std::string bad_key(std::string_view key);

// Installs the rigged ".vsplat" file as "<key>.vsplat" in the riders folder (created when
// missing, an older file of that key replaced): the installed path, or the message.
std::variant<std::filesystem::path, std::string> import(const std::filesystem::path& path,
                                                        std::string_view key);

}  // namespace rider::create

namespace rider {

inline std::variant<std::filesystem::path, std::string> import(const std::filesystem::path& path,
                                                               std::string_view key) {
  return create::import(path, key);
}

}  // namespace rider
