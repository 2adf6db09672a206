#include "ui/portraits.h"

#include "canvas/canvas.h"

namespace ui {

void Portraits::load(canvas::Canvas& canvas, std::string_view key) {
  if (is_cached(key)) return;
  std::optional<canvas::ImageId> image;
  if (renderer_) {
    if (std::optional<PortraitPixels> picture = renderer_(key, kPortraitSize)) {
      image = portraits::upload(canvas, *picture);
    }
  }
  images_.emplace(std::string(key), image);
}

void Portraits::warm_one(canvas::Canvas& canvas, std::span<const std::string_view> keys) {
  for (std::string_view key : keys) {
    if (is_cached(key)) continue;
    load(canvas, key);
    return;
  }
}

bool Portraits::is_cached(std::string_view key) const {
  return images_.find(std::string(key)) != images_.end();
}

std::optional<canvas::ImageId> Portraits::image(std::string_view key) const {
  const auto found = images_.find(std::string(key));
  return found == images_.end() ? std::nullopt : found->second;
}

namespace portraits {

std::optional<canvas::ImageId> upload(canvas::Canvas& canvas, const PortraitPixels& picture) {
  const std::size_t whole = picture.pixels.size() / 4;
  if (picture.width == 0 || picture.height == 0 ||
      whole != static_cast<std::size_t>(picture.width) * picture.height) {
    return std::nullopt;
  }
  auto source = canvas::ImageSource::packed(canvas::PixelFormat::Rgba8,
                                            std::span(picture.pixels.data(), whole * 4),
                                            picture.width, picture.height);
  if (!source) return std::nullopt;
  auto image = canvas.create_image(source.value(), canvas::ImageFlags::None);
  if (!image) return std::nullopt;
  return image.value();
}

void draw(canvas::Canvas& canvas, canvas::ImageId image, kit::Point c, float s) {
  const float x = c.x - s / 2, y = c.y - s / 2;
  canvas::Path square;
  square.move_to(x, y);
  square.line_to(x, y + s);
  square.line_to(x + s, y + s);
  square.line_to(x + s, y);
  square.close();
  canvas.fill_path(square, canvas::Paint::image_tint(image, {x, y}, {s, s}, 0.0f, {1, 1, 1, 1}));
}

}  // namespace portraits

}  // namespace ui
