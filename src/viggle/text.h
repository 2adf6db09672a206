#pragma once
// Unicode white space and character counts of UTF-8 texts.

#include <cstddef>
#include <string_view>

namespace viggle::text {

bool is_space(char32_t c);
// Without Unicode white space at either end.
std::string_view trim(std::string_view s);
// The number of characters (scalar values; an invalid sequence counts as one).
std::size_t count(std::string_view s);

}  // namespace viggle::text
