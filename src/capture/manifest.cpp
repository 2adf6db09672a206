/*
 * Keeps the state of a batch in two places: the log on disk and a History in memory. Opening
 * replays an existing log into the History or starts a new log; after that an append writes its
 * line, flushes it and only then notes the entry, so a failed append leaves the History as it was.
 * Take numbers come from the History and the files in the folder together. The encoder writes to
 * the part path, and publish turns that file into the clip: verify, compare frame counts, link,
 * remove the part, log.
 */
#include "capture/manifest.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "capture/inspect.h"
#include "common/bounded_file.h"

namespace reelcap::manifest {

namespace {

// An errno of 0 would make an error code that means success, so EIO replaces it. Call this right
// after the failed call, before anything else sets errno.
std::error_code last_error() { return {errno ? errno : EIO, std::generic_category()}; }

// The parser stores non-negative integers as unsigned and negative ones as signed, but a value
// built in code from an int is signed even when positive, so both kinds are range-checked.
// 4294967295 passes; 4294967296, -1, 3.5 and the string "3" give none.
std::optional<uint32_t> as_u32(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<uint64_t>();
    if (v <= UINT32_MAX) return static_cast<uint32_t>(v);
  } else if (value.is_number_integer()) {
    const auto v = value.get<int64_t>();
    if (v >= 0 && v <= UINT32_MAX) return static_cast<uint32_t>(v);
  }
  return std::nullopt;
}

// The largest log read.
constexpr std::uint64_t kLogLimit = 64 * common::kMiB;

// Takes one line off `text` (a carriage return before the line feed dropped); false at the end.
bool next_line(std::string_view& text, std::string_view& line) {
  if (text.empty()) return false;
  // On a last line without a line feed, end is npos: substr takes the whole rest and text becomes
  // empty, which ends the caller's loop at the next call.
  const std::size_t end = text.find('\n');
  line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
  return true;
}

}  // namespace

std::string slug(std::string_view name) {
  std::string out;
  // Dashes are not merged, so "a  b" gives "a--b". "Don't Stop!" becomes "don-t-stop-" here and
  // loses its last dash in the trim below.
  for (const char c : name) {
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x80 || (static_cast<unsigned char>(c) & 0xc0) == 0xc0) {
      out += '-';  // one per character: continuation bytes of UTF-8 add nothing
    }
  }
  // Tested before the trim, since an empty or all-dash name has no first position to cut from.
  const std::size_t first = out.find_first_not_of('-');
  if (first == std::string::npos) return "item";
  const std::size_t last = out.find_last_not_of('-');
  return out.substr(first, last - first + 1);
}

std::string Item::filename(uint32_t take) const {
  // Three digits are a minimum, not a limit: 7 gives "007", 1234 stays "1234".
  return fmt::format("{:03}-{}-take{}.mp4", index, slug, take);
}

std::string_view word(Status status) {
  switch (status) {
    case Status::Take: return "take";
    case Status::Failed: return "failed";
    case Status::Complete: return "complete";
    case Status::Unsupported: return "unsupported";
  }
  return "take";
}

std::optional<Status> parse_status(std::string_view text) {
  // Goes through word so that reading and writing share one spelling. A new Status must join this
  // list, or its entries are dropped when a log is read.
  for (Status s : {Status::Take, Status::Failed, Status::Complete, Status::Unsupported}) {
    if (word(s) == text) return s;
  }
  return std::nullopt;
}

// ---- Entries -----------------------------------------------------------------------------

Entry Entry::of(const Item& item, Status status) {
  Entry entry;
  entry.name = item.name;
  entry.id = item.index;
  entry.status = status;
  return entry;
}

Entry& Entry::with_take(const Item& item, uint32_t number) {
  take = number;
  // Set together with the take so that the logged number and file name agree.
  fields["file"] = item.filename(number);
  return *this;
}

Entry& Entry::with_field(const std::string& field, nlohmann::json value) {
  fields[field] = std::move(value);
  return *this;
}

nlohmann::json Entry::to_json() const {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [key, value] : fields) out[key] = value;
  out["id"] = id;
  out["name"] = name;
  out["status"] = word(status);
  // Without a take nothing is written over a further field of that name, so such a field would
  // stay in the output.
  if (take) out["take"] = *take;
  return out;
}

std::optional<Entry> Entry::from_json(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto id = value.find("id");
  const auto name = value.find("name");
  const auto status = value.find("status");
  if (id == value.end() || name == value.end() || status == value.end()) return std::nullopt;
  const std::optional<uint32_t> index = as_u32(*id);
  if (!index || !name->is_string() || !status->is_string()) return std::nullopt;
  const std::optional<Status> parsed = parse_status(status->get<std::string>());
  if (!parsed) return std::nullopt;
  Entry entry;
  entry.id = *index;
  entry.name = name->get<std::string>();
  entry.status = *parsed;
  // A take that is no u32 does not void the entry: it becomes none, and the entry still counts for
  // its status.
  if (const auto take = value.find("take"); take != value.end()) entry.take = as_u32(*take);
  for (const auto& [key, member] : value.items()) {
    if (key != "id" && key != "name" && key != "status" && key != "take") entry.fields[key] = member;
  }
  return entry;
}

// ---- The log -----------------------------------------------------------------------------

void History::note(const Entry& entry) {
  // Failed takes count as well, since their number is used up. The maximum keeps the result
  // independent of the order of the lines; a new item starts from 0.
  if (entry.take) {
    uint32_t& highest = takes[entry.id];
    highest = std::max(highest, *entry.take);
  }
  // Nothing takes an item out again, so a later take or failure leaves it settled.
  if (entry.status == Status::Complete || entry.status == Status::Unsupported) {
    settled.insert(entry.id);
  }
}

Result<History> History::read(const std::filesystem::path& path, std::string_view schema) {
  const std::string context = "Read manifest " + path.string();
  const common::BoundedRead file = common::read_bounded(path, kLogLimit);
  // A system failure keeps its code as an Io error; a file refused for its type or size becomes a
  // Manifest error with the reason.
  if (file.fault == common::BoundedRead::Fault::Os) return Error::io(context, file.code);
  if (!file) return Error::manifest(context + ": " + file.reason(kLogLimit));

  std::string_view text = file.bytes;
  std::string_view line;
  next_line(text, line);  // an empty file gives an empty first line
  nlohmann::json header;
  try {
    header = nlohmann::json::parse(line);
  } catch (const nlohmann::json::exception& e) {
    return Error::manifest(std::string("Invalid existing manifest: ") + e.what());
  }
  // Only an object can be searched by name, so any other header gets end() and is turned away by
  // the first test below.
  const auto named = header.is_object() ? header.find("schema") : header.end();
  if (!header.is_object() || named == header.end() || !named->is_string() ||
      named->get<std::string>() != schema) {
    return Error::manifest("Refusing to append to a manifest of another schema: " + path.string() +
                           "; start a new directory");
  }
  History history;
  while (next_line(text, line)) {
    // Parsed without exceptions, unlike the header: a line cut short costs that one entry, not the
    // whole log.
    const nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded()) continue;
    if (std::optional<Entry> entry = Entry::from_json(value)) history.note(*entry);
  }
  return history;
}

Result<Manifest> Manifest::open(const std::filesystem::path& dir, const std::filesystem::path& log,
                                std::string_view schema) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return Error::io("Create " + dir.string(), error);
  Manifest manifest;
  manifest.dir_ = dir;
  const bool existing = std::filesystem::exists(log, error);
  if (existing) {
    // Must come before the log is opened for writing, so that a log of another schema, a FIFO or
    // an oversized file is refused untouched.
    Result<History> history = History::read(log, schema);
    if (!history) return std::move(history).error();
    manifest.history_ = std::move(*history);
  }
  // Append mode keeps the existing lines and creates a log that is not there yet.
  manifest.file_ = std::fopen(log.c_str(), "ab");
  if (!manifest.file_) return Error::io("Write manifest", last_error());
  if (!existing) {
    const std::string header = nlohmann::json{{"schema", schema}}.dump() + "\n";
    if (std::fwrite(header.data(), 1, header.size(), manifest.file_) != header.size() ||
        std::fflush(manifest.file_) != 0) {
      return Error::io("Write manifest", last_error());
    }
  }
  return manifest;
}

// The source is left with a null file, so just one of the two destructors closes it. append tests
// for that null.
Manifest::Manifest(Manifest&& other) noexcept
    : dir_(std::move(other.dir_)),
      history_(std::move(other.history_)),
      file_(std::exchange(other.file_, nullptr)) {}

Manifest& Manifest::operator=(Manifest&& other) noexcept {
  if (this != &other) {
    // The file held so far would leak if it were overwritten unclosed.
    if (file_) std::fclose(file_);
    dir_ = std::move(other.dir_);
    history_ = std::move(other.history_);
    file_ = std::exchange(other.file_, nullptr);
  }
  return *this;
}

Manifest::~Manifest() {
  if (file_) std::fclose(file_);
}

std::filesystem::path Manifest::path(const Item& item, uint32_t take) const {
  return dir_ / item.filename(take);
}

std::filesystem::path Manifest::part_path(const Item& item, uint32_t take) const {
  // In the same folder as the clip, because a hard link cannot cross file systems.
  return dir_ / fmt::format(".{}.part", item.filename(take));
}

bool Manifest::is_settled(const Item& item) const { return history_.settled.count(item.index) > 0; }

uint32_t Manifest::next_take(const Item& item) const {
  const auto logged = history_.takes.find(item.index);
  uint32_t take = logged == history_.takes.end() ? 1 : logged->second + 1;
  std::error_code ignored;
  // With take 2 logged and a part file for take 3 on disk, the count starts at 3 and ends at 4.
  // The part name is tested too, so leftovers of a broken-off encode are not written over.
  while (std::filesystem::exists(path(item, take), ignored) ||
         std::filesystem::exists(part_path(item, take), ignored)) {
    ++take;
  }
  return take;
}

Result<void> Manifest::append(const Entry& entry) {
  // dump without an indent escapes line feeds inside strings, so an entry stays on one line
  // whatever its fields hold.
  const std::string line = entry.to_json().dump() + "\n";
  if (!file_ || std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
      std::fflush(file_) != 0) {
    return Error::io("Write manifest", last_error());
  }
  history_.note(entry);
  return {};
}

Result<void> Manifest::unsupported(const Item& item, std::string_view detail) {
  return append(Entry::of(item, Status::Unsupported).with_field("detail", std::string(detail)));
}

Result<void> Manifest::failure(const Item& item, uint32_t take, std::string_view detail) {
  return append(
      Entry::of(item, Status::Failed).with_take(item, take).with_field("detail", std::string(detail)));
}

Result<void> Manifest::complete(const Item& item, uint32_t takes) {
  return append(Entry::of(item, Status::Complete).with_field("takes", takes));
}

Result<std::filesystem::path> Manifest::publish(const Item& item, uint32_t take,
                                                const Summary& summary, const Format& format,
                                                const std::map<std::string, nlohmann::json>& fields) {
  // Done before any check, so that the number counts as used in this Manifest even when publishing
  // fails.
  uint32_t& highest = history_.takes[item.index];
  highest = std::max(highest, take);

  const std::filesystem::path part = part_path(item, take);
  const std::filesystem::path clip = path(item, take);
  Result<encode::Inspection> found = encode::verify(part, {format.width, format.height});
  if (!found) return std::move(found).error();
  if (found->frames != summary.frames) {
    return Error::inspect(fmt::format("{} holds {} frames, the encoder wrote {}", part.string(),
                                      found->frames, summary.frames));
  }
  std::error_code error;
  // Fails when the clip name exists, where a rename would replace the file. The clip also appears
  // complete, as a second name for the finished data.
  std::filesystem::create_hard_link(part, clip, error);
  if (error) return Error::io("Publish " + clip.string() + " without replacing an existing clip", error);
  std::filesystem::remove(part, error);
  if (error) return Error::io("Published clip but could not remove " + part.string(), error);

  Entry entry = Entry::of(item, Status::Take);
  entry.with_take(item, take);
  // The caller's fields go in before the measured values, which therefore win: a passed "fps" is
  // overwritten below.
  for (const auto& [key, value] : fields) entry.with_field(key, value);
  const uint64_t frames = found->frames;
  // 60 ticks a second at 2 ticks a frame give 30. The tests for zero avoid a division by zero, and
  // dropped_frames stops at 0 instead of wrapping round when the file holds more frames than
  // expected.
  entry.with_field("fps", format.ticks_per_frame ? format.tick_rate / format.ticks_per_frame : 0u)
      .with_field("frames", frames)
      .with_field("expected_frames", summary.expected_frames)
      .with_field("dropped_frames", summary.expected_frames > frames ? summary.expected_frames - frames : 0)
      .with_field("seconds", summary.tick_rate ? static_cast<double>(summary.ticks) / summary.tick_rate : 0.0);
  // Logged last, so a take entry stands for a clip already in place.
  if (auto appended = append(entry); !appended) return std::move(appended).error();
  return clip;
}

}  // namespace reelcap::manifest
