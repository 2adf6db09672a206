#include "record/frame_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "common/atomic_file.h"

namespace record {

namespace fs = std::filesystem;

namespace frame_folder_hooks {
void (*between_renames)() = nullptr;
int (*before_step)(Step step, std::size_t index) = nullptr;
void (*target_busy)() = nullptr;
}  // namespace frame_folder_hooks

namespace {

// A run's own folder, and the earlier set while it is moved aside whole; inside a target, the
// folder taking the earlier frames one by one, and the same once it holds them all (forms of
// their own, which no run of a target of the same name inside this one makes).
constexpr common::TemporaryForm kRunForm{".", ""};
constexpr common::TemporaryForm kAsideForm{".", ".old"};
constexpr common::TemporaryForm kTakingForm{".", ".aside"};
constexpr common::TemporaryForm kTakenForm{".", ".earlier"};

using frame_folder_hooks::Step;

int step_error(Step step, std::size_t index) {
  return frame_folder_hooks::before_step ? frame_folder_hooks::before_step(step, index) : 0;
}

std::string os_text(int error) { return std::generic_category().message(error); }

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

fs::path parent_of(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

int open_folder(const fs::path& folder) { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

constexpr common::TemporaryForm kFrameTemporary{"", ".tmp"};

// What a folder may hold besides frame files and still be the program's own.
enum class Leftovers {
  None,       // a target, and a set that was one: frames alone
  Abandoned,  // a gone run's folder: its writer's temporaries, the writer gone and the lock free
  Ours,       // this run's folder: this process's writer's temporaries
};

// The frame whose temporary `name` is, "frame-N.png.PID.XXXXXX.tmp", with the writer's pid.
std::optional<std::pair<std::string_view, long>> frame_temporary(std::string_view name, std::size_t limit) {
  const std::size_t png = name.find(".png.");
  if (png == std::string_view::npos) return std::nullopt;
  const std::string_view frame = name.substr(0, png + 4);
  if (!is_frame_file_name(frame)) return std::nullopt;
  const std::optional<long> pid = common::temporary_writer(name, frame, kFrameTemporary, limit);
  if (!pid) return std::nullopt;
  return std::pair(frame, *pid);
}

// The names in `folder` when every entry is a regular file of this program's frames or of the
// temporaries `leftovers` allows; nothing when it holds anything else or cannot be read.
std::optional<std::vector<std::string>> own_files(const fs::path& folder, Leftovers leftovers) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return std::nullopt;
  const std::size_t limit = common::name_limit(folder);
  const int at = ::dirfd(listing);
  std::vector<std::string> names;
  std::set<std::string> temporaries, frames;  // temporaries not yet found abandoned, and their frames
  bool own = true;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      own = own && errno == 0;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(at, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      own = false;
      break;
    }
    if (!is_frame_file_name(name)) {
      std::optional<std::pair<std::string_view, long>> temporary;
      if (leftovers != Leftovers::None) temporary = frame_temporary(name, limit);
      if (!temporary || (leftovers == Leftovers::Ours && temporary->second != ::getpid())) {
        own = false;
        break;
      }
      if (leftovers == Leftovers::Abandoned) {
        temporaries.emplace(name);
        frames.emplace(temporary->first);
      }
    }
    names.emplace_back(name);
  }
  ::closedir(listing);
  if (!own) return std::nullopt;
  // By the file writer's own rule, with the folder's lock held by the caller.
  for (const std::string& frame : frames) {
    if (temporaries.empty()) break;
    common::for_each_abandoned(folder, frame, kFrameTemporary, common::EntryType::File,
                               [&](const fs::path& entry, int, common::Hold hold) {
                                 if (hold == common::Hold::Locked) temporaries.erase(entry.filename().string());
                               });
  }
  if (!temporaries.empty()) return std::nullopt;
  return names;
}

bool holds_frames_alone(const fs::path& folder) { return own_files(folder, Leftovers::None).has_value(); }

// Removes a set of frames whole: its frames and the temporaries `leftovers` allows, then the
// folder. A folder that holds anything else stays as it is.
void remove_set(const fs::path& folder, Leftovers leftovers) {
  const std::optional<std::vector<std::string>> names = own_files(folder, leftovers);
  if (!names) return;
  for (const std::string& name : *names) (void)::unlink((folder / name).c_str());
  (void)::rmdir(folder.c_str());
}

// Moves `from` to `to` when nothing is there: 0 or the errno.
int move_free(const fs::path& from, const fs::path& to) { return common::rename_no_replace(from, to).value(); }

// The names in `folder`, sorted; nothing when it cannot be read.
std::optional<std::vector<std::string>> names_in(const fs::path& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return std::nullopt;
  std::vector<std::string> names;
  for (errno = 0; const dirent* entry = ::readdir(listing); errno = 0) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int error = errno;
  ::closedir(listing);
  if (error != 0) return std::nullopt;
  std::sort(names.begin(), names.end());
  return names;
}

// The kind of what is at `path` (not followed), 0 when nothing is.
mode_t kind_at(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// Holds the lock of the folder at `folder`, waiting while another run holds it, and makes sure
// it is the folder there once held. Its descriptor, without the lock where the file system has
// no locks; -1 with errno when no folder can be opened there.
int lock_target(const fs::path& folder) {
  for (int round = 0; round < 100; ++round) {
    const int fd = open_folder(folder);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return fd;
      if (frame_folder_hooks::target_busy) frame_folder_hooks::target_busy();
      int error = 0;
      while (::flock(fd, LOCK_EX) != 0 && (error = errno) == EINTR) {
      }
      if (error != 0 && error != EINTR) return fd;
    }
    struct stat held {}, there {};
    const bool same = ::fstat(fd, &held) == 0 && ::stat(folder.c_str(), &there) == 0 &&
                      held.st_dev == there.st_dev && held.st_ino == there.st_ino;
    if (same) return fd;
    const int error = errno;
    ::close(fd);
    // Swapped for another meanwhile: that one is held next.
    if (error == ENOENT) return -1;
  }
  errno = EAGAIN;
  return -1;
}

// Closes a descriptor when dropped.
struct Held {
  int fd = -1;
  Held() = default;
  explicit Held(int descriptor) : fd(descriptor) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { reset(); }
  void reset() {
    if (fd >= 0) ::close(std::exchange(fd, -1));
  }
  int release() { return std::exchange(fd, -1); }
};

struct Made {
  fs::path path;
  int lock = -1;
  std::string random;
};

// A new empty folder of `form` for target name `name` inside `folder`, locked when `lock`
// is set, or the errno of the failure.
std::variant<Made, int> make_folder(const fs::path& folder, const std::string& name,
                                    common::TemporaryForm form, bool lock) {
  const std::size_t limit = common::name_limit(folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string random = common::random_letters();
    const std::optional<std::string> own = common::temporary_name(name, form, ::getpid(), random, limit);
    if (!own) return ENAMETOOLONG;
    Made made{folder / *own, -1, {}};
    if (::mkdir(made.path.c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (lock && (made.lock = open_folder(made.path)) >= 0) (void)common::hold_lock(made.lock);
    made.random = std::move(random);
    return made;
  }
  return EEXIST;
}

// Run folders of `name` in `folder` whose writer is gone, and (when `asides` is set) sets
// moved aside that were left once a newer set was in place.
void remove_abandoned(const fs::path& folder, const std::string& name, bool asides) {
  const auto remove = [](const fs::path& entry, int, common::Hold hold) {
    if (hold == common::Hold::Locked) remove_set(entry, Leftovers::Abandoned);
  };
  const auto remove_aside = [](const fs::path& entry, int, common::Hold hold) {
    if (hold == common::Hold::Locked) remove_set(entry, Leftovers::None);
  };
  common::for_each_abandoned(folder, name, kRunForm, common::EntryType::Folder, remove);
  if (asides) common::for_each_abandoned(folder, name, kAsideForm, common::EntryType::Folder, remove_aside);
}

// A set moved aside by a run that stopped between its renames goes back to `target`; a folder
// of that name form holding anything but frames is not such a set and stays.
void restore_aside(const fs::path& target) {
  bool restored = false;
  common::for_each_abandoned(parent_of(target), target.filename().string(), kAsideForm,
                             common::EntryType::Folder, [&](const fs::path& entry, int, common::Hold) {
                               if (!restored && holds_frames_alone(entry)) {
                                 restored = ::rename(entry.c_str(), target.c_str()) == 0;
                               }
                             });
}

// Moves the earlier frames in `aside` back into `target`, each where its name is free, and
// removes `aside` once they are all back.
void put_back(const fs::path& aside, const fs::path& target) {
  const std::optional<std::vector<std::string>> names = own_files(aside, Leftovers::None);
  if (!names) return;
  for (const std::string& name : *names) (void)move_free(aside / name, target / name);
  (void)::rmdir(aside.c_str());
}

// The earlier frames of a move-in into `target` whose run is gone go back, the target held:
// from a folder still taking them (the target holds the rest), or from one holding them all
// (the frame files at the target are then that run's, and go first). A folder of either form
// holding anything but frames stays as it is.
void restore_moved(const fs::path& target, const std::string& name) {
  const std::size_t limit = common::name_limit(target);
  const auto taken = [&](const fs::path& entry, int, common::Hold hold) {
    if (hold != common::Hold::Locked || !holds_frames_alone(entry)) return;
    const std::string own = entry.filename().string();
    const std::optional<long> pid = common::temporary_writer(own, name, kTakenForm, limit);
    const std::optional<std::vector<std::string>> there = names_in(target);
    if (!pid || !there) return;
    const std::string random = own.substr(own.size() - kTakenForm.suffix.size() - 6, 6);
    const std::optional<std::string> taking = common::temporary_name(name, kTakingForm, *pid, random, limit);
    if (!taking) return;
    for (const std::string& frame : *there) {
      const fs::path at = target / frame;
      if (is_frame_file_name(frame) && kind_at(at) == S_IFREG) (void)::unlink(at.c_str());
    }
    // Named as still taking them: a stop from here on leaves the frames at the target earlier ones.
    if (move_free(entry, target / *taking) == 0) put_back(target / *taking, target);
  };
  common::for_each_abandoned(target, name, kTakenForm, common::EntryType::Folder, taken);
  common::for_each_abandoned(target, name, kTakingForm, common::EntryType::Folder,
                             [&](const fs::path& entry, int, common::Hold hold) {
                               if (hold == common::Hold::Locked) put_back(entry, target);
                             });
}

// With the target held: a move-in whose run is gone is undone, and the run folders left there go.
void recover(const fs::path& target, const std::string& name) {
  const Held held(lock_target(target));
  if (held.fd < 0) return;
  restore_moved(target, name);
  remove_abandoned(target, name, false);
}

// Whether `folder` is where a file system is mounted: nothing can be swapped in there.
bool mount_point(const fs::path& folder) {
#ifdef STATX_ATTR_MOUNT_ROOT
  struct statx x {};
  if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_BASIC_STATS, &x) == 0 &&
      (x.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return (x.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
#endif
  struct stat own {}, parent {};
  return ::stat(folder.c_str(), &own) == 0 && ::stat(parent_of(folder).c_str(), &parent) == 0 &&
         own.st_dev != parent.st_dev;
}

// Whether a folder beside `target` could take its place: the parent's sticky bit keeps
// others' folders where they are.
bool may_replace(const fs::path& target, const struct stat& own) {
  struct stat parent {};
  if (::stat(parent_of(target).c_str(), &parent) != 0) return false;
  const uid_t me = ::geteuid();
  return (parent.st_mode & S_ISVTX) == 0 || me == 0 || own.st_uid == me || parent.st_uid == me;
}

}  // namespace

std::optional<long> run_folder_pid(const std::string& file_name, const std::string& name) {
  return common::temporary_writer(file_name, name, kRunForm, NAME_MAX);
}

std::string frame_file_name(std::uint64_t index) {
  std::string digits = std::to_string(index);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return "frame-" + digits + ".png";
}

std::optional<std::uint64_t> frame_index(std::string_view file_name) {
  constexpr std::string_view kPrefix = "frame-", kSuffix = ".png";
  if (!file_name.starts_with(kPrefix) || !file_name.ends_with(kSuffix)) return std::nullopt;
  const std::string_view digits =
      file_name.substr(kPrefix.size(), file_name.size() - kPrefix.size() - kSuffix.size());
  if (digits.size() < 6 || (digits.size() > 6 && digits[0] == '0') ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::uint64_t index = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return index;
}

bool is_frame_file_name(std::string_view file_name) { return frame_index(file_name).has_value(); }

std::variant<FrameFolder, std::string> FrameFolder::open(const fs::path& target) {
  FrameFolder folder;
  folder.shown_ = target;
  const std::string creating = "creating " + target.string() + ": ";
  std::error_code followed;
  folder.target_ = common::link_target(target, followed);
  if (followed) return creating + followed.message();
  const fs::path parent = parent_of(folder.target_);
  const std::string name = folder.target_.filename().string();
  struct stat own {};
  bool exists = ::stat(folder.target_.c_str(), &own) == 0;
  if (!exists && errno != ENOENT) return creating + os_text(errno);
  if (!exists && folder.target_ != target && !fs::is_directory(parent)) {
    return target.string() + " is a link to nothing";
  }
  if (!exists) {
    restore_aside(folder.target_);
    exists = ::stat(folder.target_.c_str(), &own) == 0;
  }
  if (exists && !S_ISDIR(own.st_mode)) return creating + os_text(ENOTDIR);
  remove_abandoned(parent, name, exists);
  if (exists) recover(folder.target_, name);

  // Only a folder of frames alone is swapped whole; one holding anything else takes the frames
  // one by one, and all else there stays.
  bool beside = !exists || (holds_frames_alone(folder.target_) && !mount_point(folder.target_) &&
                            may_replace(folder.target_, own));
  if (beside) {
    std::variant<Made, int> made = make_folder(parent, name, kRunForm, true);
    if (const int* error = std::get_if<int>(&made)) {
      if (!exists || (*error != EACCES && *error != EPERM && *error != EROFS)) return creating + os_text(*error);
      beside = false;
    } else {
      Made& run = std::get<Made>(made);
      folder.path_ = std::move(run.path);
      folder.lock_ = run.lock;
      if (exists) {
        // The earlier folder's owner and group where this process may give them, then its mode.
        if (run.lock >= 0) {
          (void)::fchown(run.lock, own.st_uid, own.st_gid);
        } else {
          (void)::chown(folder.path_.c_str(), own.st_uid, own.st_gid);
        }
        (void)::chmod(folder.path_.c_str(), own.st_mode & 07777);
      }
    }
  }
  if (!beside) {
    // Staged inside the target, which then keeps its own place, owner, mode and other files.
    std::variant<Made, int> made = make_folder(folder.target_, name, kRunForm, true);
    if (const int* error = std::get_if<int>(&made)) return creating + os_text(*error);
    Made& run = std::get<Made>(made);
    folder.path_ = std::move(run.path);
    folder.lock_ = run.lock;
    folder.inside_ = true;
  }
  return folder;
}

FrameFolder::FrameFolder(FrameFolder&& other) noexcept
    : shown_(std::move(other.shown_)),
      target_(std::move(other.target_)),
      path_(std::exchange(other.path_, {})),
      inside_(other.inside_),
      lock_(std::exchange(other.lock_, -1)) {}

FrameFolder& FrameFolder::operator=(FrameFolder&& other) noexcept {
  if (this != &other) {
    discard();
    shown_ = std::move(other.shown_);
    target_ = std::move(other.target_);
    path_ = std::exchange(other.path_, {});
    inside_ = other.inside_;
    lock_ = std::exchange(other.lock_, -1);
  }
  return *this;
}

FrameFolder::~FrameFolder() { discard(); }

void FrameFolder::unlock() {
  if (lock_ >= 0) ::close(std::exchange(lock_, -1));
}

void FrameFolder::discard() {
  if (!path_.empty()) {
    remove_set(path_, Leftovers::Ours);
    path_.clear();
  }
  unlock();
}

std::optional<std::string> FrameFolder::failed(int error, std::string_view name) {
  discard();
  std::string text = "replacing " + shown_.string() + ": ";
  if (!name.empty()) text += std::string(name) + ": ";
  return text + os_text(error);
}

std::optional<std::string> FrameFolder::check_frame_names(std::uint64_t frames) const {
  const std::optional<std::vector<std::string>> names = names_in(target_);
  if (!names) return std::nullopt;
  for (const std::string& name : *names) {
    const std::optional<std::uint64_t> index = frame_index(name);
    if (!index || *index >= frames) continue;
    const mode_t kind = kind_at(target_ / name);
    if (kind != 0 && kind != S_IFREG) {
      const int error = kind == S_IFDIR ? EISDIR : EEXIST;
      return "replacing " + shown_.string() + ": " + name + ": " + os_text(error);
    }
  }
  return std::nullopt;
}

std::optional<std::string> FrameFolder::move_in(std::optional<int> lock) {
  // Held until the move-in is done: another run's moves in before or after this one's.
  const Held held(lock ? *lock : lock_target(target_));
  if (!lock && held.fd < 0) return failed(errno);
  const std::string name = target_.filename().string();
  restore_moved(target_, name);
  sync_folder(path_);

  const std::optional<std::vector<std::string>> listed = names_in(path_);
  if (!listed) return failed(errno != 0 ? errno : EIO);
  const std::vector<std::string>& fresh = *listed;
  const std::set<std::string> taken(fresh.begin(), fresh.end());
  // The earlier set: the frame files at the target and the files the new set replaces. A name
  // the new set takes that holds anything else fails the move-in before anything moves.
  std::vector<std::string> earlier;
  {
    const std::optional<std::vector<std::string>> there = names_in(target_);
    if (!there) return failed(errno != 0 ? errno : EIO);
    for (const std::string& entry : *there) {
      const bool replaced = taken.contains(entry);
      if (!replaced && !is_frame_file_name(entry)) continue;
      const mode_t kind = kind_at(target_ / entry);
      if (kind == S_IFREG) {
        earlier.push_back(entry);
      } else if (replaced && kind != 0) {
        return failed(kind == S_IFDIR ? EISDIR : EEXIST, entry);
      }
    }
  }

  // The earlier frames go into a locked folder of this run's inside the target.
  std::variant<Made, int> made = make_folder(target_, name, kTakingForm, true);
  if (const int* error = std::get_if<int>(&made)) return failed(*error);
  const Made& aside = std::get<Made>(made);
  const Held aside_lock(aside.lock);
  const std::size_t limit = common::name_limit(target_);
  const std::optional<std::string> whole_name =
      common::temporary_name(name, kTakenForm, ::getpid(), aside.random, limit);
  const fs::path whole = target_ / whole_name.value_or("");
  fs::path at = aside.path;  // where the earlier frames are
  std::size_t moved_aside = 0, moved_in = 0;
  // Every step backwards: this run's frames back to its folder, the earlier ones back in place
  // (once the folder holding them says so, so a kill then leaves the next run a set to restore).
  const auto undo = [&](int error) {
    for (std::size_t i = moved_in; i-- > 0;) {
      const fs::path frame = target_ / fresh[i];
      if (move_free(frame, path_ / fresh[i]) != 0) (void)::unlink(frame.c_str());
    }
    if (at != aside.path && move_free(at, aside.path) == 0) at = aside.path;
    if (at == aside.path) {
      for (std::size_t i = 0; i < moved_aside; ++i) (void)move_free(at / earlier[i], target_ / earlier[i]);
      (void)::rmdir(at.c_str());
    }
    return failed(error);
  };

  for (; moved_aside < earlier.size(); ++moved_aside) {
    const std::string& frame = earlier[moved_aside];
    int error = step_error(Step::Aside, moved_aside);
    if (error == 0) error = move_free(target_ / frame, at / frame);
    if (error != 0) return undo(error);
  }
  // All aside: from here the frames at the target are this run's.
  if (const int error = whole_name ? move_free(at, whole) : ENAMETOOLONG) return undo(error);
  at = whole;
  sync_folder(target_);
  for (; moved_in < fresh.size(); ++moved_in) {
    const std::string& frame = fresh[moved_in];
    int error = step_error(Step::In, moved_in);
    if (error == 0) error = move_free(path_ / frame, target_ / frame);
    if (error != 0) return undo(error);
  }
  // The new set is whole in place: the earlier one's folder takes a run folder's name, which a
  // clean-up only ever removes, and goes.
  int error = step_error(Step::Done, 0);
  fs::path done;
  for (int attempt = 0; error == 0 && attempt < 100; ++attempt) {
    const std::optional<std::string> own =
        common::temporary_name(name, kRunForm, ::getpid(), common::random_letters(), limit);
    if (!own) {
      error = ENAMETOOLONG;
      break;
    }
    error = move_free(at, target_ / *own);
    if (error == 0) {
      done = target_ / *own;
      break;
    }
    if (error == EEXIST) error = attempt + 1 < 100 ? 0 : EEXIST;
  }
  if (error != 0) return undo(error);
  sync_folder(target_);
  for (const std::string& frame : earlier) (void)::unlink((done / frame).c_str());
  (void)::rmdir(done.c_str());
  const fs::path staged = std::exchange(path_, {});
  remove_set(staged, Leftovers::Ours);
  unlock();
  sync_folder(target_);
  sync_folder(parent_of(staged));
  return std::nullopt;
}

std::optional<std::string> FrameFolder::commit(Swap swap) {
  if (path_.empty()) return "replacing " + shown_.string() + ": " + os_text(ENOENT);
  if (inside_) return move_in();
  sync_folder(path_);
  const fs::path parent = parent_of(target_);
  const std::string name = target_.filename().string();
  Held held;  // the target's lock, and the earlier folder's while it waits aside
  const auto done = [&](const fs::path& earlier) -> std::optional<std::string> {
    path_.clear();
    if (!earlier.empty()) remove_set(earlier, Leftovers::None);
    held.reset();
    unlock();
    sync_folder(parent);
    return std::nullopt;
  };

  // Another run may take the place between the steps; each round starts over.
  int error = ENOTEMPTY;
  for (int round = 0; round < 16; ++round) {
    held.reset();
    // A free place (or an empty folder) is taken at once.
    if (::rename(path_.c_str(), target_.c_str()) == 0) return done({});
    error = errno;
    if (error != ENOTEMPTY && error != EEXIST) return failed(error);
    // Held from here: a move-in into the target finishes before this run swaps.
    held.fd = lock_target(target_);
    if (held.fd < 0) {
      if ((error = errno) == ENOENT) continue;
      return failed(error);
    }
    // Something besides frames came in meanwhile: it stays, and the frames go in one by one.
    if (!holds_frames_alone(target_)) return move_in(held.release());

#ifdef RENAME_EXCHANGE
    if (swap == Swap::Exchange) {
      if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) ==
          0) {
        // The run folder's name now holds the earlier set; one that took more than frames
        // since the look above goes back, and the frames go in one by one.
        if (!holds_frames_alone(path_) &&
            ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
          return move_in(held.release());
        }
        const fs::path earlier = std::exchange(path_, {});
        return done(earlier);
      }
      error = errno;
      if (error == ENOENT) continue;
      if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return failed(error);
    }
#else
    (void)swap;
#endif

    // The earlier folder moves over an empty one of its own name form, its lock held while it
    // waits there, then this run's moves in.
    std::variant<Made, int> made = make_folder(parent, name, kAsideForm, false);
    if (const int* failure = std::get_if<int>(&made)) return failed(*failure);
    const fs::path aside = std::get<Made>(made).path;
    if (::rename(target_.c_str(), aside.c_str()) != 0) {
      error = errno;
      (void)::rmdir(aside.c_str());
      if (error == ENOENT) continue;
      return failed(error);
    }
    if (frame_folder_hooks::between_renames) frame_folder_hooks::between_renames();
    if (!holds_frames_alone(aside) && ::rename(aside.c_str(), target_.c_str()) == 0) {
      return move_in(held.release());
    }
    if (::rename(path_.c_str(), target_.c_str()) == 0) return done(aside);
    error = errno;
    // Back in place, unless another run's frames took it meanwhile.
    if (::rename(aside.c_str(), target_.c_str()) != 0 && (errno == ENOTEMPTY || errno == EEXIST)) {
      remove_set(aside, Leftovers::None);
    }
    if (error != ENOTEMPTY && error != EEXIST) return failed(error);
  }
  held.reset();
  return failed(error);
}

}  // namespace record
