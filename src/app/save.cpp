#include "app/save.h"

#include "common/bounded_file.h"
#include "common/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>

namespace app {
namespace {

using story::Mission;

constexpr std::size_t kMaxCompleted = story::kMissionCount;


// The code point at s[i] and its length in bytes; a byte that starts no valid sequence
// counts as one character that is no white space.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (len == 0 || i + len > s.size() || !common::utf8::is_valid(s.substr(i, len))) return {0xFFFD, 1};
  if (len == 1) return {b, 1};
  char32_t cp = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {cp, len};
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The words of a line, split at runs of white space.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < line.size()) {
    const auto [cp, len] = decode_at(line, i);
    if (is_white_space(cp)) {
      if (start != std::string_view::npos) out.push_back(line.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) out.push_back(line.substr(start));
  return out;
}

// An unsigned decimal with an optional leading "+"; none for anything else or an overflow.
template <class Int>
std::optional<Int> parse_unsigned(std::string_view w) {
  if (!w.empty() && w.front() == '+') w.remove_prefix(1);
  if (w.empty() || w.front() < '0' || w.front() > '9') return std::nullopt;
  Int v = 0;
  const auto [ptr, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  if (ec != std::errc() || ptr != w.data() + w.size()) return std::nullopt;
  return v;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal float: optional sign, digits with an optional point (at least one digit), an
// optional exponent; or "inf", "infinity", "nan" in any case. Values beyond the range of
// f32 round to infinity or zero.
std::optional<float> parse_f32(std::string_view w) {
  bool negative = false;
  std::string_view body = w;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (ascii_iequal(body, "inf") || ascii_iequal(body, "infinity")) {
    return negative ? -std::numeric_limits<float>::infinity()
                    : std::numeric_limits<float>::infinity();
  }
  if (ascii_iequal(body, "nan")) {
    return negative ? -std::numeric_limits<float>::quiet_NaN()
                    : std::numeric_limits<float>::quiet_NaN();
  }
  // Syntax check, and the decimal exponent of the leading non-zero digit for the
  // out-of-range case.
  std::size_t i = 0;
  int64_t int_digits = 0;  // digits before the point
  int64_t lead = -1;       // position of the first non-zero digit among all digits
  int64_t digit_count = 0;
  while (i < body.size() && is_digit(body[i])) {
    if (lead < 0 && body[i] != '0') lead = digit_count;
    ++int_digits;
    ++digit_count;
    ++i;
  }
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) {
      if (lead < 0 && body[i] != '0') lead = digit_count;
      ++digit_count;
      ++i;
    }
  }
  if (digit_count == 0) return std::nullopt;
  int64_t exponent = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
      exp_negative = body[i] == '-';
      ++i;
    }
    if (i == body.size()) return std::nullopt;
    while (i < body.size() && is_digit(body[i])) {
      exponent = std::min<int64_t>(exponent * 10 + (body[i] - '0'), 1'000'000'000);
      ++i;
    }
    if (exp_negative) exponent = -exponent;
  }
  if (i != body.size()) return std::nullopt;
  float v = 0;
  const auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Magnitude of the value is about 10^(int_digits - lead - 1 + exponent).
    const bool huge = lead >= 0 && int_digits - lead - 1 + exponent >= 0;
    v = huge ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (ec != std::errc() || ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

// A volume read from the file, clamped into 0..1; NaN gives the setting's default.
float read_volume(float v, float fallback) {
  if (std::isnan(v)) return fallback;
  return std::fmax(0.0f, std::fmin(v, 1.0f));
}

// The shortest text that reads back to the same value, never in exponent form and without
// a fractional part when whole ("1", "0.8", "0.00001").
std::string number_text(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[128];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

bool contains(const std::vector<Mission>& list, Mission m) {
  return std::find(list.begin(), list.end(), m) != list.end();
}

bool side_mission(Mission m) { return m == Mission::FuelLine || m == Mission::VexDuel; }

// The error of a save path that names a FIFO, a device or a socket itself.
class SpecialFileCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "save"; }
  std::string message(int) const override { return "not a regular file"; }
};

std::error_code special_file() {
  static const SpecialFileCategory category;
  return {1, category};
}

bool is_special(std::filesystem::file_type type) {
  using std::filesystem::file_type;
  return type == file_type::fifo || type == file_type::character || type == file_type::block ||
         type == file_type::socket;
}

// How many numbered backups are tried before a store gives up rather than replace one.
constexpr int kMaxBackups = 10000;

// Moves `path` to the first free one of "{path}.bak", "{path}.1.bak", "{path}.2.bak", ...,
// never over anything already there; the name taken, or the error.
std::error_code keep_aside(const std::filesystem::path& path, std::filesystem::path& backup) {
  for (int n = 0; n < kMaxBackups; ++n) {
    backup = path;
    backup += n == 0 ? std::string(".bak") : "." + std::to_string(n) + ".bak";
    const std::error_code e = common::rename_no_replace(path, backup);
    if (e != std::errc::file_exists) return e;
  }
  return std::make_error_code(std::errc::file_exists);
}

}  // namespace

Save Save::defaults() { return Save{}; }

std::filesystem::path Save::path() { return save::data_folder() / "save.txt"; }

Save Save::load_from(const std::filesystem::path& path) { return load_from(path, std::cerr); }

Save Save::load_from(const std::filesystem::path& path, std::ostream& warnings) {
  save::storage::ReadResult r = save::storage::read(path);
  if (!r.refused.empty()) {
    warnings << "Warning: save not read, starting from the defaults: " << common::utf8::printable(r.refused)
             << "\n";
  }
  if (r.error) return defaults();
  return parse(r.text);
}

Save Save::parse(std::string_view text) {
  const Save initial = defaults();
  Save s = initial;
  text = common::utf8::without_bom(text);
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);

    const std::vector<std::string_view> w = words(line);
    if (w.size() < 2) continue;
    const std::string_view key = w[0];
    const std::string_view value = w[1];
    if (key == "completed") {
      s.completed = std::min(parse_unsigned<std::size_t>(value).value_or(0), kMaxCompleted);
    } else if (key == "master" || key == "music" || key == "effects") {
      float& setting = key == "master" ? s.master : key == "music" ? s.music : s.effects;
      const float fallback = key == "master"  ? initial.master
                             : key == "music" ? initial.music
                                              : initial.effects;
      if (const std::optional<float> v = parse_f32(value)) setting = read_volume(*v, fallback);
    } else if (key == "fullscreen") {
      s.fullscreen = value == "true";
    } else if (key == "invert_camera_x") {
      s.invert_camera_x = value == "true";
    } else if (key == "invert_camera_y") {
      s.invert_camera_y = value == "true";
    } else if (key == "rider") {
      s.rider = std::string(value);
    } else if (key == "done") {
      for (std::size_t i = 1; i < w.size(); ++i) {
        const std::optional<Mission> m = story::from_key(w[i]);
        if (m && !contains(s.done, *m)) s.done.push_back(*m);
      }
    } else if (key == "renown") {
      s.renown = parse_unsigned<uint32_t>(value).value_or(0);
    } else if (key == "best") {
      if (w.size() < 3) continue;
      if (const std::optional<float> t = parse_f32(w[2]))
        s.best.push_back({std::string(value), *t});
    }
  }
  return s;
}

std::string Save::to_text() const {
  auto flag = [](bool b) { return b ? "true" : "false"; };
  std::string out;
  out += "completed " + std::to_string(completed) + "\n";
  out += "master " + number_text(master) + "\n";
  out += "music " + number_text(music) + "\n";
  out += "effects " + number_text(effects) + "\n";
  out += std::string("fullscreen ") + flag(fullscreen) + "\n";
  out += std::string("invert_camera_x ") + flag(invert_camera_x) + "\n";
  out += std::string("invert_camera_y ") + flag(invert_camera_y) + "\n";
  out += "rider " + rider + "\n";
  if (!done.empty()) {
    out += "done";
    for (Mission m : done) {
      out += ' ';
      out += story::key(m);
    }
    out += '\n';
  }
  if (renown > 0) out += "renown " + std::to_string(renown) + "\n";
  for (const BestTime& b : best) out += "best " + b.key + " " + number_text(b.seconds) + "\n";
  return out;
}

std::error_code Save::store_to(const std::filesystem::path& path) const {
  return store_to(path, std::cerr, common::rename_file);
}

std::error_code Save::store_to(const std::filesystem::path& path, std::ostream& warnings,
                               common::RenameFile rename) const {
  const std::string text = to_text();
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return ec;
  }
  // A FIFO, a device or a socket at the path itself is never written into (a store must not
  // block) and stays as it is.
  const std::filesystem::file_type own = std::filesystem::symlink_status(path, ec).type();
  if (is_special(own)) return special_file();
  // A link to one is moved aside and a file takes its place; any other link stays and the
  // file it points to is replaced.
  if (own == std::filesystem::file_type::symlink && is_special(std::filesystem::status(path, ec).type())) {
    std::filesystem::path backup;
    if (std::error_code e = keep_aside(path, backup)) return e;
    if (std::error_code e = common::write_file_atomically(path, text, rename)) {
      rename(backup, path);  // best effort: put the link back where it was
      return e;
    }
    warnings << "Warning: " << common::utf8::printable(path.string()) << " could not be read; kept it as "
             << common::utf8::printable(backup.string()) << "\n";
    return {};
  }
  // A file that is there but cannot be read may still hold the player's progress: once the
  // new text is written out, keep the old file aside rather than replace it.
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  const bool present = status.type() != std::filesystem::file_type::not_found &&
                       status.type() != std::filesystem::file_type::none &&
                       status.type() != std::filesystem::file_type::directory;
  const bool keep_old = present && save::storage::read(path).error;
  auto put_in_place = [&](const std::filesystem::path& from,
                          const std::filesystem::path& to) -> std::error_code {
    if (!keep_old) return rename(from, to);
    std::filesystem::path backup;
    if (std::error_code e = keep_aside(to, backup)) return e;
    if (std::error_code e = rename(from, to)) {
      rename(backup, to);  // best effort: put the old file back where it was
      return e;
    }
    warnings << "Warning: " << common::utf8::printable(to.string()) << " could not be read; kept it as "
             << common::utf8::printable(backup.string()) << "\n";
    return {};
  };
  return common::write_file_atomically(path, text, put_in_place);
}

bool Save::is_done(Mission m) const { return story::index(m) < completed || contains(done, m); }

bool Save::available(Mission m) const {
  if (is_done(m)) return false;
  for (Mission p : story::prerequisites(m)) {
    if (!is_done(p)) return false;
  }
  if (m == Mission::DenOfJackals && !is_done(Mission::FuelLine) && !is_done(Mission::VexDuel)) {
    return false;
  }
  if (side_mission(m) && is_done(Mission::DenOfJackals)) return false;
  return true;
}

bool Save::unlocked(Mission m) const { return is_done(m) || available(m); }

std::vector<Mission> Save::open_missions() const {
  std::vector<Mission> open;
  for (Mission m : story::kMissions) {
    if (available(m)) open.push_back(m);
  }
  return open;
}

std::optional<Mission> Save::next_mission() const {
  for (Mission m : story::kMissions) {
    if (available(m)) return m;
  }
  return std::nullopt;
}

bool Save::finished_story() const { return is_done(Mission::LastBeacon); }

void Save::complete(Mission m) {
  if (side_mission(m) && is_done(Mission::DenOfJackals)) return;
  if (!is_done(m)) done.push_back(m);
  while (completed < kMaxCompleted && contains(done, story::kMissions[completed])) ++completed;
}

bool Save::record_time(std::string_view key, float seconds) {
  for (BestTime& b : best) {
    if (b.key != key) continue;
    if (seconds < b.seconds) {
      b.seconds = seconds;
      return true;
    }
    return false;
  }
  best.push_back({std::string(key), seconds});
  return true;
}

std::optional<float> Save::best_time(std::string_view key) const {
  for (const BestTime& b : best) {
    if (b.key == key) return b.seconds;
  }
  return std::nullopt;
}

story::Route Save::route() const {
  story::Route r = story::Route::from_done([this](Mission m) { return is_done(m); });
  r.renowned = renown > 4;
  return r;
}

namespace save {

std::filesystem::path data_folder_from(const char* xdg_data_home, const char* home) {
  std::filesystem::path base;
  if (xdg_data_home != nullptr) {
    base = xdg_data_home;
  } else if (home != nullptr) {
    base = std::filesystem::path(home) / ".local/share";
  } else {
    base = ".";
  }
  return base / "dovr-racing";
}

std::filesystem::path data_folder() {
  return data_folder_from(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

}  // namespace save

namespace save::storage {

ReadResult read(const std::filesystem::path& path) {
  ReadResult r;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    r.error = std::make_error_code(std::errc::is_a_directory);
    return r;
  }
  common::BoundedRead file = common::read_bounded(path, kMaxBytes);
  if (!file) {
    r.error = file.code;
    // A special or huge file is named in the warning; a missing one is the usual first start.
    if (file.fault != common::BoundedRead::Fault::Os) r.refused = file.message(path, kMaxBytes);
    return r;
  }
  if (!common::utf8::is_valid(file.bytes)) {
    r.error = std::make_error_code(std::errc::illegal_byte_sequence);
    return r;
  }
  r.text = std::move(file.bytes);
  return r;
}

std::error_code write(const std::filesystem::path& path, std::string_view text) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return ec;
  }
  return common::write_file_atomically(path, text);
}

}  // namespace save::storage

}  // namespace app
