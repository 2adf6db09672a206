#pragma once
// A folder of frames, replaced as one set. A run writes its frames into a folder of its own
// beside the target, ".NAME.PID.XXXXXX", and swaps it in at the end, so the target holds
// exactly one run's frames: a failed or stopped run leaves the earlier ones as they were, and
// of two runs that overlap each swaps in its whole set or fails.
//
// A frame is a regular file of exactly a name this program writes (`frame_file_name`); every
// other name, a temporary's look-alike included, is the user's. Only a target that holds frames
// alone is swapped whole; the new folder takes the earlier one's mode and, where the process
// may set them, its owner and group. One that holds anything else, or where no folder can be
// swapped in beside it (the target is a mount point, or its parent cannot be written), has the
// run folder made inside it instead and the frames moved in at the end, whole or not at all:
// with the target locked, the earlier frames move into a locked folder of the run's own there,
// ".NAME.PID.XXXXXX.aside", renamed ".NAME.PID.XXXXXX.earlier" once it holds them all; then the
// new frames move in, and only once the whole new set is in does that folder go. A step that
// fails puts everything back: the run's frames go and the earlier ones return. A run killed in
// between leaves both folders; the next run into the target puts the earlier set back before it
// does anything else. A frame's name taken by anything but a frame file (a folder, a link)
// fails the move-in before anything moves, and `check_frame_names` finds it before a run
// renders. Every other file and folder there stays.
//
// A run folder is locked while its run works; a clean-up removes only run folders of the
// target's exact name form whose lock it can take, whose pid is gone and that hold nothing but
// frames and their writer's temporaries (abandoned by the file writer's rule), and puts back
// only sets of those forms that hold frames alone. Where the earlier set is moved aside beside
// the target (no exchange on the file system), it waits as ".NAME.PID.XXXXXX.old" and a run
// that finds the target missing puts it back; a folder of either form holding anything else is
// never touched.
//
// Commits into one target take turns: each holds a lock on the target folder while it swaps or
// moves in, and a later one waits for it (where the file system has no locks they do not).
//
// A target that is a link to a folder has the folder it points to filled (the link stays); a
// dangling link is followed as the file writer follows it; a target that is a file or any
// other non-folder is refused.

#include <cstddef>
#include <cstdint>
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

  // Puts back a set moved aside when the target is missing, puts back the earlier frames of
  // a run killed while it moved its frames in, removes the run folders of the target's name
  // whose writer is gone, then makes this run's. The folder holding `target` must exist.
  // Errors: "creating {target}: {reason}", "{target} is a link to nothing".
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

  // Nothing when the names of frames 0 to `frames` - 1 are free at the target or held by frame
  // files; otherwise "replacing {target}: {name}: Is a directory" ("File exists" for a link
  // or any other kind), which a commit would meet.
  std::optional<std::string> check_frame_names(std::uint64_t frames) const;

  // Puts the run folder's frames at the target and removes the earlier ones; anything else at
  // the target stays. On failure the earlier frames stay and the run folder is removed.
  // Errors: "replacing {target}: {reason}", "replacing {target}: {name}: {reason}".
  std::optional<std::string> commit(Swap swap = Swap::Exchange);
  // Removes the run folder now.
  void discard();

 private:
  FrameFolder() = default;
  // Moves the earlier frames aside and the run folder's in, then removes the earlier ones.
  // `lock` is the target's descriptor the caller holds it through (-1 where it cannot be
  // held), closed here; without one the move-in takes it.
  std::optional<std::string> move_in(std::optional<int> lock = std::nullopt);
  // Removes the run folder and gives the text of `error`, at the frame `name` when given.
  std::optional<std::string> failed(int error, std::string_view name = {});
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

// "frame-000042.png"; more digits past 999999.
std::string frame_file_name(std::uint64_t index);
// The index whose `frame_file_name` is exactly `file_name` ("frame-" and six digits, or seven
// or more without a leading zero, then ".png"); nothing for any other name.
std::optional<std::uint64_t> frame_index(std::string_view file_name);
// Whether `file_name` is a frame's file name: one `frame_file_name` gives.
bool is_frame_file_name(std::string_view file_name);

namespace frame_folder_hooks {
// Called between the two renames of the move-aside path, where tests stop a run.
extern void (*between_renames)();
// The steps of a move-in, where tests stop a run or fail a step: `Aside` before the earlier
// frame `index` (in name order) moves aside, `In` before the new frame `index` moves in, and
// `Done` (index 0) once all are in. A nonzero errno fails that step.
enum class Step { Aside, In, Done };
extern int (*before_step)(Step step, std::size_t index);
// Called when a commit finds another holding the target, before it waits for it.
extern void (*target_busy)();
}  // namespace frame_folder_hooks

}  // namespace record
