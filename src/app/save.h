#pragma once
// Progress and settings kept between runs, their text file "save.txt" and the progress
// rules: which missions are done, open and unlocked, and which ending the story takes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/atomic_file.h"
#include "world/story.h"

namespace app {

// The best time of one roadside trial.
struct BestTime {
  std::string key;
  float seconds = 0;

  friend bool operator==(const BestTime&, const BestTime&) = default;
};

struct Save {
  std::vector<story::Mission> done;  // in the order recorded, without repeats
  std::string rider = "reda";        // key of the chosen rider
  std::vector<BestTime> best;        // in the order first recorded
  std::size_t completed = 0;         // 0..12: every mission with a lower story index is done
  float master = 0.8f;
  float music = 0.7f;
  float effects = 0.9f;
  uint32_t renown = 0;
  bool fullscreen = false;
  bool invert_camera_x = false;
  bool invert_camera_y = false;

  // The defaults (the same as a value-initialised Save).
  static Save defaults();
  // The default file: <data folder>/save.txt.
  static std::filesystem::path path();
  // The file's settings; the defaults when it is missing or cannot be read as UTF-8. A path
  // that is no regular file or a file over `save::storage::kMaxBytes` also gives the
  // defaults, with a "Warning: " line on standard error.
  static Save load_from(const std::filesystem::path& path);
  // The same, with the warning written to `warnings`.
  static Save load_from(const std::filesystem::path& path, std::ostream& warnings);
  // Reads the text line by line; never fails. Volumes are clamped into 0..1 (NaN gives
  // the setting's default).
  static Save parse(std::string_view text);

  // The file's text.
  std::string to_text() const;
  // Writes the file whole, creating its missing folders. An existing file that cannot be
  // read is not replaced but moved aside to the first free one of "<name>.bak",
  // "<name>.1.bak", "<name>.2.bak", ... (nothing there is ever replaced), with a "Warning: "
  // line naming it on standard error. A path that is itself a FIFO, a device or a socket is not written:
  // the error says "not a regular file". Returns the file system's error; on failure the
  // old file stays.
  std::error_code store_to(const std::filesystem::path& path) const;
  // The same, with the warning written to `warnings` and every rename but the move aside
  // done by `rename`.
  std::error_code store_to(const std::filesystem::path& path, std::ostream& warnings,
                           common::RenameFile rename) const;

  bool is_done(story::Mission m) const;
  // Whether m may be started as the next step of the story.
  bool available(story::Mission m) const;
  // Done or available: the chapter list shows exactly these.
  bool unlocked(story::Mission m) const;
  // The available missions in story order.
  std::vector<story::Mission> open_missions() const;
  // The first open mission.
  std::optional<story::Mission> next_mission() const;
  bool finished_story() const;
  // Records m as done and moves `completed` past the done prefix of the story. A side
  // mission completed after the Den of Jackals is not recorded.
  void complete(story::Mission m);
  // Keeps the best time of a trial; true when the list changed.
  bool record_time(std::string_view key, float seconds);
  // The time of the first entry with that key.
  std::optional<float> best_time(std::string_view key) const;
  story::Route route() const;

  friend bool operator==(const Save&, const Save&) = default;
};

namespace save {

// The game's data folder "dovr-racing" under $XDG_DATA_HOME when set (even empty), else
// under $HOME/.local/share when HOME is set, else under the current folder.
std::filesystem::path data_folder();
// The same from the two variables' values; null stands for an unset variable.
std::filesystem::path data_folder_from(const char* xdg_data_home, const char* home);

}  // namespace save

namespace save::storage {

// The largest save file read.
inline constexpr std::uint64_t kMaxBytes = std::uint64_t{16} << 20;

// A file's text, or why it could not be read.
struct ReadResult {
  std::string text;
  std::error_code error;  // set when unreadable or not valid UTF-8; the text is then empty
  // When the path is no regular file or holds more than kMaxBytes: why, path included.
  std::string refused;
};

ReadResult read(const std::filesystem::path& path);
// Creates the missing parent folders, then writes the file whole.
std::error_code write(const std::filesystem::path& path, std::string_view text);

}  // namespace save::storage

}  // namespace app
