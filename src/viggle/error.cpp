#include "viggle/error.h"

#include <fmt/format.h>

#include "viggle/credits.h"

namespace viggle::api::error {
namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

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
    std::string f = fmt::format("{:0{}}", frac, digits);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += '.' + f;
  }
  return out + suffix;
}

std::string Error::message() const {
  return std::visit(
      Overload{
          [](const MissingKey&) -> std::string {
            return "no API key: set VIGGLE_API_KEY or pass one to Client::new";
          },
          [](const CostLimit& e) {
            return fmt::format("costs {}, over the limit of {}; nothing was sent",
                               Credits{e.cost}.text(), Credits{e.limit}.text());
          },
          [](const InvalidRequest& e) { return "invalid request: " + e.text; },
          [](const Transport& e) { return "transport: " + e.text; },
          [](const Http& e) { return fmt::format("{} {}: {}", e.status, e.code, e.message); },
          [](const UnexpectedAnswer& e) { return "unexpected answer: " + e.text; },
          [](const Io& e) { return e.code.message(); },
          [](const Failed& e) {
            return fmt::format("{} failed: {}", e.what,
                               e.detail ? e.detail->code + ": " + e.detail->message
                                        : std::string("no detail"));
          },
          [](const Cancelled& e) { return e.what + " was cancelled"; },
          [](const TimedOut& e) {
            return fmt::format("{} not finished after {}", e.what, compact_duration(e.after));
          },
          [](const NoDownload& e) { return e.what + " is ready but offers no download"; },
      },
      value);
}

std::optional<std::error_code> Error::cause() const {
  if (const auto* io = get<Io>()) return io->code;
  return std::nullopt;
}

}  // namespace viggle::api::error
