#pragma once
// The rig texts of the built-in riders (a tail or a cape each, or none).

#include <optional>
#include <string_view>

namespace rider::builtin {

std::optional<std::string_view> rig_text(std::string_view key);

}  // namespace rider::builtin
