/*
 * Turns the input types into text: names for gamepad buttons and axes, and stream output for
 * values and binding sources. Each source printer finds which alternative its variant holds,
 * writes that alternative's name, and streams the fields through the smaller printers. The names
 * come from tables indexed by enum value.
 */
#include "input/source.h"

#include <array>
#include <ostream>

namespace bindkit {

namespace {

// Must keep the order of GamepadButton, since the enum value is the index: DPadUp is 8 and reads
// entry 8. A missing entry would still compile and leave an empty name at the end.
constexpr std::array<std::string_view, GAMEPAD_BUTTON_COUNT> kButtonNames = {
    "South",   "East",     "West",     "North",     "LeftBumper", "RightBumper", "LeftTrigger", "RightTrigger",
    "DPadUp",  "DPadDown", "DPadLeft", "DPadRight", "Start",      "Select",      "LeftStick",   "RightStick",
};
// In the order of GamepadAxis, by the same rule.
constexpr std::array<std::string_view, GAMEPAD_AXIS_COUNT> kAxisNames = {
    "LeftX", "LeftY", "RightX", "RightY", "LeftTrigger", "RightTrigger",
};

// Gives "?" for a value past the table, such as a button cast from 16, instead of reading out of
// bounds.
template <class E, std::size_t N>
std::string_view lookup(const std::array<std::string_view, N>& names, E e) {
  const std::size_t i = static_cast<uint8_t>(e);
  return i < N ? names[i] : std::string_view("?");
}

// Local to this file, for the PadStick form below.
std::ostream& operator<<(std::ostream& out, GamepadStick stick) {
  return out << (stick == GamepadStick::Right ? "Right" : "Left");
}

}  // namespace

// The view refers to a string literal, so it stays valid for the whole run.
std::string_view name(GamepadButton button) { return lookup(kButtonNames, button); }
std::string_view name(GamepadAxis axis) { return lookup(kAxisNames, axis); }
std::ostream& operator<<(std::ostream& out, GamepadButton button) { return out << name(button); }
std::ostream& operator<<(std::ostream& out, GamepadAxis axis) { return out << name(axis); }

std::ostream& operator<<(std::ostream& out, Vec2 v) { return out << '(' << v.x << ", " << v.y << ')'; }

// The flags print as 1 or 0 unless the stream has boolalpha set, e.g. "{held 1, pressed 0,
// released 0}".
std::ostream& operator<<(std::ostream& out, ButtonState s) {
  return out << "{held " << s.held << ", pressed " << s.pressed << ", released " << s.released << '}';
}

std::ostream& operator<<(std::ostream& out, const AxisSource& source) {
  if (const auto* s = std::get_if<AxisSource::Keys>(&source.value))
    return out << "Keys(" << s->negative << ", " << s->positive << ')';
  if (const auto* s = std::get_if<AxisSource::PadButtons>(&source.value))
    return out << "PadButtons(" << s->slot << ", " << s->negative << ", " << s->positive << ')';
  // Only PadAxis is left here; an alternative added to the variant needs its own branch above, or
  // std::get throws.
  const auto& s = std::get<AxisSource::PadAxis>(source.value);
  return out << "PadAxis(" << s.slot << ", " << s.axis << ')';
}

std::ostream& operator<<(std::ostream& out, const StickSource& source) {
  if (const auto* s = std::get_if<StickSource::Keys>(&source.value))
    return out << "Keys(" << s->up << ", " << s->down << ", " << s->left << ", " << s->right << ')';
  if (const auto* s = std::get_if<StickSource::PadButtons>(&source.value))
    return out << "PadButtons(" << s->slot << ", " << s->up << ", " << s->down << ", " << s->left << ", "
               << s->right << ')';
  if (const auto* s = std::get_if<StickSource::PadStick>(&source.value))
    return out << "PadStick(" << s->slot << ", " << s->stick << ')';
  // Mouse has no fields to print. A new alternative without a branch would also end up here and
  // print as "Mouse".
  return out << "Mouse";
}

std::ostream& operator<<(std::ostream& out, const ButtonSource& source) {
  if (const auto* s = std::get_if<ButtonSource::Key>(&source.value)) return out << "Key(" << s->key << ')';
  if (const auto* s = std::get_if<ButtonSource::PadButton>(&source.value))
    return out << "PadButton(" << s->slot << ", " << s->button << ')';
  // MouseButton has no printer and, as a scoped enum, does not convert by itself, so its number is
  // written.
  if (const auto* s = std::get_if<ButtonSource::Mouse>(&source.value))
    return out << "Mouse(" << static_cast<uint32_t>(s->button) << ')';
  if (const auto* s = std::get_if<ButtonSource::KeyChord>(&source.value))
    return out << "KeyChord(" << s->modifier << ", " << s->key << ')';
  // The last alternative left; the modifier comes before the button, e.g. "PadChord(0, LeftBumper,
  // South)".
  const auto& s = std::get<ButtonSource::PadChord>(source.value);
  return out << "PadChord(" << s.slot << ", " << s.modifier << ", " << s.button << ')';
}

}  // namespace bindkit
