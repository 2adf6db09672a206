#pragma once
// The request records of the service's creation operations, their checks, their bodies and
// their credit costs. `form()` makes a fresh form; `form_into` writes into a given one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "viggle/credits.h"
#include "viggle/error.h"
#include "viggle/form.h"

namespace viggle {

// A character from a photo.
struct CharacterRequest {
  enum class Type : uint8_t { Render, Vsplat, All };
  enum class JointSet : uint8_t { Body, Expression, Full };

  form::Source image;
  std::optional<std::string> name;
  std::optional<float> quality;  // in (0, 1]
  bool enhance = false;
  Type type = Type::Vsplat;
  JointSet joint_set = JointSet::Body;

  Credits cost() const;
  Result<form::Form> form() const;
  Result<form::Form> form_into(form::Form form) const;
};

// A video of a character performing a motion.
struct RenderRequest {
  std::string character_id;
  std::string motion_id;
  float seconds = 0;  // sets the cost; not sent

  Credits cost() const;
  form::Form form() const;
  form::Form form_into(form::Form form) const;
};

// A motion taken from a video.
struct VideoMotion {
  form::Source video;
  std::optional<std::string> name;
  std::optional<float> target_fps;
  float duration = 0;  // seconds; checked and sets the cost, not sent
  bool enable_smoothing = false;

  Credits cost() const;
  Result<form::Form> form() const;
  Result<form::Form> form_into(form::Form form) const;
};

// A motion described in words.
struct TextMotion {
  std::string text;
  std::optional<std::string> name;
  std::optional<float> duration;
  std::optional<float> guidance;
  std::optional<bool> smooth;

  static constexpr Credits kCost{10};
  std::optional<Error> validate() const;
  Result<std::string> json() const;
};

// Pictures made from a prompt.
struct ImageRequest {
  enum class Resolution : uint8_t { K1, K2, K3, K4 };
  enum class AspectRatio : uint8_t { Square, Wide, Tall, Classic, ClassicTall, Photo, PhotoTall };

  std::optional<int64_t> seed;
  std::string prompt;
  std::vector<form::Source> references;
  uint32_t n = 1;
  Resolution resolution = Resolution::K1;
  AspectRatio aspect_ratio = AspectRatio::Square;

  Credits cost() const;
  std::optional<Error> validate() const;
  Result<form::Form> form() const;
  Result<form::Form> form_into(form::Form form) const;
};

}  // namespace viggle
