#pragma once
// A folder of frames, replaced as one set. A run writes its frames into a folder of its own
// beside the target, ".NAME.PID.XXXXXX", and swaps it in at the end, so the target holds
// exactly one run's frames: a failed or stopped run leaves the earlier ones as they were, and
// of two runs that overlap each swaps in its whole set or fails.
//
// Only a target that holds frames alone ("frame-NNNNNN.png") is swapped whole. One that holds
// anything else, or where no folder can be swapped in beside it (the target is a mount point,
// or its parent cannot be written), has the run folder made inside it instead: the frames are
// moved in at the end, the earlier frames are removed only once the new set is in, and every
// other file and folder there stays.
//
// A run folder is locked while its run works; a clean-up removes only run folders of the
// target's exact name form whose lock it can take, whose pid is gone and that hold nothing but
// frames and their temporaries. Where the earlier set is moved aside (no exchange on the file
// system), it waits as ".NAME.PID.XXXXXX.old" and a run that finds the target missing puts it
// back; a folder of either form holding anything else is never touched.
//
// A target that is a link to a folder has the folder it points to filled (the link stays); a
// dangling link is followed as the file writer follows it; a target that is a file or any
// other non-folder is refused.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace record {

class FrameFolder {
 public:
  // How `commit` puts the run folder in place of an earlier one: by one exchange where the
  // file system has it, otherwise by moving the earlier folder aside first.
  enum class Swap { Exchange, MoveAside };

  // Puts back a set moved aside when the target is missing, removes the run folders of the
  // target's name whose writer is gone, then makes this run's. The folder holding `target`
  // must exist. Errors: "creating {target}: {reason}", "{target} is a link to nothing".
  static std::variant<FrameFolder, std::string> open(const std::filesystem::path& target);

  FrameFolder(FrameFolder&& other) noexcept;
  FrameFolder& operator=(FrameFolder&& other) noexcept;
  FrameFolder(const FrameFolder&) = delete;
  FrameFolder& operator=(const FrameFolder&) = delete;
  // Removes the run folder unless it was committed.
  ~FrameFolder();

  // Where this run writes its frames.
  const std::filesystem::path& path() const { return path_; }
  // Whether the run folder is inside the target (moved in file by file at commit).
  bool inside() const { return inside_; }

  // Puts the run folder's frames at the target and removes the earlier ones; anything else at
  // the target stays. On failure the earlier frames stay and the run folder is removed.
  // Errors: "replacing {target}: {reason}".
  std::optional<std::string> commit(Swap swap = Swap::Exchange);
  // Removes the run folder now.
  void discard();

 private:
  FrameFolder() = default;
  // Moves the run folder's frames into the target one by one, then removes the earlier ones.
  std::optional<std::string> move_in();
  void unlock();

  std::filesystem::path shown_;   // the target as given
  std::filesystem::path target_;  // the folder replaced (a link's, resolved)
  std::filesystem::path path_;    // the run folder, empty once committed or discarded
  bool inside_ = false;
  int lock_ = -1;  // holds the run folder's lock
};

// Whether `file_name` is a run folder's name for target name `name`, ".NAME.PID.XXXXXX";
// its writer's pid, or nothing.
std::optional<long> run_folder_pid(const std::string& file_name, const std::string& name);

// Whether `file_name` is a frame's file name, "frame-{index}.png" (six digits or more).
bool is_frame_file_name(std::string_view file_name);

namespace frame_folder_hooks {
// Called between the two renames of the move-aside path, where tests stop a run.
extern void (*between_renames)();
}  // namespace frame_folder_hooks

}  // namespace record
