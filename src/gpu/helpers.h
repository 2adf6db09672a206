#pragma once
// Small helpers shared by the layer's source files (not part of the API).

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gpu/internal.h"

namespace gpu::detail {

inline std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

inline std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

template <class Flags>
uint64_t bits(Flags f) {
  return static_cast<uint64_t>(f);
}

inline std::string quoted(const std::string& label) { return "'" + label + "'"; }

inline bool aligned(uint64_t value, uint64_t alignment) {
  return alignment == 0 || value % alignment == 0;
}

// Formats that differ only in the sRGB encoding.
inline bool srgb_twins(TextureFormat a, TextureFormat b) {
  const auto linear = [](TextureFormat f) {
    if (f == TextureFormat::Rgba8UnormSrgb) return TextureFormat::Rgba8Unorm;
    if (f == TextureFormat::Bgra8UnormSrgb) return TextureFormat::Bgra8Unorm;
    return f;
  };
  return a != b && linear(a) == linear(b);
}

// Checks a texture region of a copy; the texel size of the copied aspect, 0 when invalid.
uint32_t check_texture_region(EncoderImpl* e, DeviceImpl& d, const ImageCopyTexture& t,
                              Extent3d size, TextureUsage needed, const char* what);

// Checks the buffer side of a buffer-texture copy; fills in the row and image strides.
bool check_buffer_layout(const std::function<void(const std::string&)>& fail, uint64_t buffer_size,
                         const ImageDataLayout& layout, Extent3d size, uint32_t texel,
                         bool aligned_rows, uint32_t* bytes_per_row, uint32_t* rows_per_image);

TextureCopy texture_copy(const ImageCopyTexture& t);

}  // namespace gpu::detail
