/*
 * Turns the request records into the bodies to send, a form or a JSON text, and works out their
 * cost in credits. Each form() starts a fresh form and hands it to form_into, which checks the
 * record where it has limits and adds the fields, leaving out optional ones that are not set. A
 * value out of range comes back as an InvalidRequest error instead of a body. The cost methods run
 * no checks and can be called on a record that would be refused.
 */
#include "viggle/requests.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/float_text.h"
#include "viggle/text.h"

namespace viggle {
namespace {

Error invalid(std::string text) { return Error{Error::InvalidRequest{std::move(text)}}; }

std::string number(float v) { return common::plain_number_text(v); }

// Seconds rounded up, at least 1; negative and NaN count as 0; beyond u32 the maximum.
uint32_t whole_seconds(float seconds) {
  // In double the bound 4294967295 is exact, which it would not be in float. 2.1 s gives 3, and 0
  // s gives 1.
  const double up = std::ceil(static_cast<double>(seconds));
  // Written as a negation so that NaN, which fails every ordered comparison, ends here too.
  if (!(up > 0)) return 1;
  // This has to precede the cast, since converting a double beyond the range of uint32_t is
  // undefined.
  if (up >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return std::max<uint32_t>(1, static_cast<uint32_t>(up));
}

// Standard JSON escapes; other characters stay as they are.
void append_json_string(std::string& out, std::string_view s) {
  // The replace handler puts U+FFFD where the bytes are not valid UTF-8; the library's default
  // handler would throw. The dump brings its own quotes.
  out += nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const char* type_text(CharacterRequest::Type t) {
  switch (t) {
    case CharacterRequest::Type::Render: return "render";
    case CharacterRequest::Type::Vsplat: return "vsplat";
    case CharacterRequest::Type::All: return "all";
  }
  return "";
}

const char* joint_set_text(CharacterRequest::JointSet j) {
  switch (j) {
    case CharacterRequest::JointSet::Body: return "body";
    case CharacterRequest::JointSet::Expression: return "expression";
    case CharacterRequest::JointSet::Full: return "full";
  }
  return "";
}

const char* aspect_text(ImageRequest::AspectRatio a) {
  // Indexed by the enumerator's value, so the order must match AspectRatio: Square is "1:1",
  // PhotoTall is "2:3".
  static constexpr const char* kTexts[] = {"1:1", "16:9", "9:16", "4:3", "3:4", "3:2", "2:3"};
  return kTexts[static_cast<int>(a)];
}

}  // namespace

std::string Credits::text() const {
  // A hundred credits make a dollar, and the cents are padded to two digits: 1205 gives "1205
  // credits ($12.05)".
  return fmt::format("{} credits (${}.{:02})", count, count / 100, count % 100);
}

Credits CharacterRequest::cost() const {
  // All costs one Render more than Vsplat: 25 + 1, or 30 + 1 with enhance. Enhance does not change
  // the price of a Render.
  switch (type) {
    case Type::Render: return {1};
    case Type::Vsplat: return {enhance ? 30u : 25u};
    case Type::All: return {enhance ? 31u : 26u};
  }
  return {0};
}

Result<form::Form> CharacterRequest::form() const { return form_into(form::Form::make()); }

Result<form::Form> CharacterRequest::form_into(form::Form f) const {
  image.add_to(f, "image", "image_url");
  f.text("type", type_text(type));
  // A Render sends none of these three fields, and its quality is not checked either.
  if (type != Type::Render) {
    f.text("enhance", enhance ? "true" : "false");
    f.text("joint_set", joint_set_text(joint_set));
    if (quality) {
      const float q = *quality;
      // The negated test also refuses NaN.
      if (!(q > 0 && q <= 1)) return invalid(fmt::format("quality {} is outside (0, 1]", number(q)));
      f.text("quality", number(q));
    }
  }
  if (name) f.text("name", *name);
  return f;
}

Credits RenderRequest::cost() const { return {whole_seconds(seconds)}; }

form::Form RenderRequest::form() const { return form_into(form::Form::make()); }

form::Form RenderRequest::form_into(form::Form f) const {
  f.text("character_id", character_id);
  f.text("motion_id", motion_id);
  return f;
}

Credits VideoMotion::cost() const {
  // The product is formed in 64 bits so it cannot wrap before it is capped. 2.1 s counts as 3 and
  // costs 15.
  const uint64_t five = 5ull * whole_seconds(duration);
  return {five > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                      : static_cast<uint32_t>(five)};
}

Result<form::Form> VideoMotion::form() const { return form_into(form::Form::make()); }

Result<form::Form> VideoMotion::form_into(form::Form f) const {
  // The default duration of 0 is refused, so the caller has to set it even though it is not sent.
  if (!(duration > 0)) return invalid("the video duration must be positive");
  video.add_to(f, "motion_video", "motion_video_url");
  f.text("type", "glb");
  f.text("enable_smoothing", enable_smoothing ? "true" : "false");
  if (name) f.text("name", *name);
  if (target_fps) f.text("target_fps", number(*target_fps));
  return f;
}

std::optional<Error> TextMotion::validate() const {
  // Counts characters, not bytes, and white space counts as well.
  const std::size_t count = text::count(text);
  if (count < 1 || count > 400) {
    return invalid(fmt::format("the text has {} characters, it needs 1 to 400", count));
  }
  if (duration && !(*duration >= 3 && *duration <= 60)) {
    return invalid(fmt::format("duration {} s is outside 3 to 60 s", number(*duration)));
  }
  if (guidance && !(*guidance >= 0 && *guidance <= 30)) {
    return invalid(fmt::format("guidance scale {} is outside 0 to 30", number(*guidance)));
  }
  return std::nullopt;
}

Result<std::string> TextMotion::json() const {
  if (auto error = validate()) return std::move(*error);
  // Members in byte order of their names, no white space.
  std::string out = "{";
  // A length above 1 means something already follows the opening brace, so a comma is due.
  auto member = [&out](std::string_view name) {
    if (out.size() > 1) out += ',';
    append_json_string(out, name);
    out += ':';
  };
  // The comma operator keeps the name and its value under the same condition. With smooth set and
  // the text "hi" the result is {"smooth":true,"text":"hi"}.
  if (duration) member("duration_seconds"), out += common::float_text(static_cast<double>(*duration));
  if (guidance) member("guidance_scale"), out += common::float_text(static_cast<double>(*guidance));
  if (name) member("name"), append_json_string(out, *name);
  if (smooth) member("smooth"), out += *smooth ? "true" : "false";
  member("text");
  append_json_string(out, text);
  out += '}';
  return out;
}

Credits ImageRequest::cost() const {
  // Each resolution step doubles the price: three pictures at K3 cost 3 << 2 = 12. Widening n
  // first keeps the high bits for the cap below.
  const uint64_t c = static_cast<uint64_t>(n) << static_cast<int>(resolution);
  return {c > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                   : static_cast<uint32_t>(c)};
}

std::optional<Error> ImageRequest::validate() const {
  // The lower limit looks at the trimmed prompt, so white space alone is refused; the upper one
  // counts the prompt as it is sent.
  const std::size_t trimmed = text::count(text::trim(prompt));
  if (trimmed < 1 || text::count(prompt) > 4000) {
    return invalid(fmt::format("the prompt has {} characters, it needs 1 to 4000", trimmed));
  }
  if (n < 1 || n > 6) return invalid(fmt::format("{} pictures, the service makes 1 to {}", n, 6));
  if (references.size() > 8) {
    return invalid(fmt::format("{} reference images, the service takes at most {}", references.size(), 8));
  }
  if (seed && (*seed < 0 || *seed > 2147483647)) {
    return invalid(fmt::format("seed {} is outside 0 to 2147483647", *seed));
  }
  return std::nullopt;
}

Result<form::Form> ImageRequest::form() const { return form_into(form::Form::make()); }

Result<form::Form> ImageRequest::form_into(form::Form f) const {
  if (auto error = validate()) return std::move(*error);
  f.text("prompt", prompt);
  f.text("n", std::to_string(n));
  f.text("aspect_ratio", aspect_text(aspect_ratio));
  f.text("resolution", fmt::format("{}K", static_cast<int>(resolution) + 1));
  if (seed) f.text("seed", std::to_string(*seed));
  // Two passes put the files ahead of the addresses, keeping the order within each group: address
  // A, file B, address C are added as B, A, C.
  for (const auto& r : references) {
    if (std::holds_alternative<form::Source::File>(r.value)) r.add_to(f, "reference_image", "reference_image_url");
  }
  for (const auto& r : references) {
    if (std::holds_alternative<form::Source::Url>(r.value)) r.add_to(f, "reference_image", "reference_image_url");
  }
  return f;
}

}  // namespace viggle
