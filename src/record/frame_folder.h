#pragma once
// A folder of frames replaced whole. A run writes its frames into a folder of its own beside
// the target, ".NAME.PID.XXXXXX", and swaps it in at the end, so the target holds exactly
// one run's frames: a failed or stopped run leaves the earlier ones as they were, and of
// two runs that overlap each swaps in its whole set or fails.
//
// A target that is a link to a folder has the folder it points to replaced (the link
// stays); a target that is a file or any other non-folder is refused as before.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace record {

class FrameFolder {
 public:
  // How `commit` puts the run folder in place of an earlier one: by one exchange where the
  // file system has it, otherwise by moving the earlier folder aside first.
  enum class Swap { Exchange, MoveAside };

  // Removes the run folders of the target's name whose writer is gone, then makes this
  // run's. The folder holding `target` must exist. Errors: "creating {target}: {reason}".
  static std::variant<FrameFolder, std::string> open(const std::filesystem::path& target);

  FrameFolder(FrameFolder&& other) noexcept;
  FrameFolder& operator=(FrameFolder&& other) noexcept;
  FrameFolder(const FrameFolder&) = delete;
  FrameFolder& operator=(const FrameFolder&) = delete;
  // Removes the run folder unless it was committed.
  ~FrameFolder();

  // Where this run writes its frames.
  const std::filesystem::path& path() const { return path_; }

  // Puts the run folder at the target and removes the earlier one. On failure the earlier
  // folder stays and the run folder is removed. Errors: "replacing {target}: {reason}".
  std::optional<std::string> commit(Swap swap = Swap::Exchange);
  // Removes the run folder now.
  void discard();

 private:
  FrameFolder() = default;

  std::filesystem::path shown_;   // the target as given
  std::filesystem::path target_;  // the folder replaced (a link's, resolved)
  std::filesystem::path path_;    // the run folder, empty once committed or discarded
};

// Whether `file_name` is a run folder's name for target name `name`, ".NAME.PID.XXXXXX";
// its writer's pid, or nothing.
std::optional<long> run_folder_pid(const std::string& file_name, const std::string& name);

}  // namespace record
