/*
 * Turns error values into the texts a user reads. The message function tries the alternatives of
 * the variant one by one and formats the one that is held, using the credits text for prices and
 * the duration formatter for timeouts. The underlying system error code is available separately,
 * for I/O errors only.
 */
#include "viggle/error.h"

#include <fmt/format.h>

#include "viggle/credits.h"

namespace viggle::api::error {

// Picks the largest unit that gives a whole part of at least 1. For 421.25 s, n / unit is 421 and
// the rest 250000000 loses its trailing zeros to become "25", giving "421.25s". Negative durations
// count as 0 and read "0ns".
std::string compact_duration(std::chrono::nanoseconds d) {
  const uint64_t n = d.count() < 0 ? 0 : static_cast<uint64_t>(d.count());
  uint64_t unit = 1;
  const char* suffix = "ns";
  int digits = 0;
  if (n >= 1'000'000'000) {
    unit = 1'000'000'000, suffix = "s", digits = 9;
  } else if (n >= 1'000'000) {
    unit = 1'000'000, suffix = "ms", digits = 6;
  } else if (n >= 1'000) {
    unit = 1'000, suffix = "µs", digits = 3;
  }
  std::string out = std::to_string(n / unit);
  if (const uint64_t frac = n % unit; frac != 0) {
    // The padding keeps leading zeros: 1050 ns leaves a rest of 50, written "050" and trimmed to
    // "05", so "1.05µs". Unpadded it would read 1.5.
    std::string f = fmt::format("{:0{}}", frac, digits);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += '.' + f;
  }
  return out + suffix;
}

std::string Error::message() const {
  if (is<MissingKey>()) return "no API key: set VIGGLE_API_KEY or pass one to Client::new";
  if (const auto* e = get<CostLimit>()) {
    return fmt::format("costs {}, over the limit of {}; nothing was sent", Credits{e->cost}.text(),
                       Credits{e->limit}.text());
  }
  if (const auto* e = get<InvalidRequest>()) return "invalid request: " + e->text;
  if (const auto* e = get<Transport>()) return "transport: " + e->text;
  if (const auto* e = get<Http>()) return fmt::format("{} {}: {}", e->status, e->code, e->message);
  if (const auto* e = get<UnexpectedAnswer>()) return "unexpected answer: " + e->text;
  if (const auto* e = get<Io>()) return e->text.empty() ? e->code.message() : e->text;
  if (const auto* e = get<Failed>()) {
    return fmt::format("{} failed: {}", e->what,
                       e->detail ? e->detail->code + ": " + e->detail->message : std::string("no detail"));
  }
  if (const auto* e = get<Cancelled>()) return e->what + " was cancelled";
  if (const auto* e = get<TimedOut>()) return fmt::format("{} not finished after {}", e->what, compact_duration(e->after));
  // The one kind left. std::get throws on any other, so a new alternative needs its own branch
  // above.
  return std::get<NoDownload>(value).what + " is ready but offers no download";
}

std::optional<std::error_code> Error::cause() const {
  if (const auto* io = get<Io>()) return io->code;
  return std::nullopt;
}

}  // namespace viggle::api::error
