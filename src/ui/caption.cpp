/*
 * Splits caption text into a kicker and a line, trimming whitespace by narrowing views and copying
 * only the final parts.
 */
#include "ui/caption.h"

namespace ui {

namespace {

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

Caption Caption::parse(std::string_view text) {
  const std::size_t bar = text.find('|');
  if (bar == std::string_view::npos) return {"", std::string(trim(text))};
  // Later bars stay in the line: "a | b | c" gives "a" and "b | c".
  return {std::string(trim(text.substr(0, bar))), std::string(trim(text.substr(bar + 1)))};
}

}  // namespace ui
