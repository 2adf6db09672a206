#include "record/frame_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "common/atomic_file.h"

namespace record {

namespace fs = std::filesystem;

namespace frame_folder_hooks {
void (*between_renames)() = nullptr;
}  // namespace frame_folder_hooks

namespace {

// A run's own folder, and the earlier set while it is moved aside.
constexpr common::TemporaryForm kRunForm{".", ""};
constexpr common::TemporaryForm kAsideForm{".", ".old"};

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

// Whether `name` is a frame's file or the temporary the file writer keeps for one.
bool own_name(std::string_view name, std::size_t limit) {
  if (is_frame_file_name(name)) return true;
  const std::size_t png = name.find(".png.");
  if (png == std::string_view::npos) return false;
  const std::string_view frame = name.substr(0, png + 4);
  return is_frame_file_name(frame) && common::temporary_writer(name, frame, kFrameTemporary, limit).has_value();
}

// The names in `folder` when every entry is a regular file of this program's frames or their
// temporaries; nothing when it holds anything else or cannot be read.
std::optional<std::vector<std::string>> own_files(const fs::path& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return std::nullopt;
  const std::size_t limit = common::name_limit(folder);
  const int at = ::dirfd(listing);
  std::vector<std::string> names;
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
    if (!own_name(name, limit) || ::fstatat(at, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      own = false;
      break;
    }
    names.emplace_back(name);
  }
  ::closedir(listing);
  if (!own) return std::nullopt;
  return names;
}

bool holds_frames_alone(const fs::path& folder) { return own_files(folder).has_value(); }

// Removes a set of frames whole: its frames and temporaries, then the folder. A folder that
// holds anything else stays as it is.
void remove_set(const fs::path& folder) {
  const std::optional<std::vector<std::string>> names = own_files(folder);
  if (!names) return;
  for (const std::string& name : *names) (void)::unlink((folder / name).c_str());
  (void)::rmdir(folder.c_str());
}

struct Made {
  fs::path path;
  int lock = -1;
};

// A new empty folder of `form` for target name `name` inside `folder`, locked when `lock`
// is set, or the errno of the failure.
std::variant<Made, int> make_folder(const fs::path& folder, const std::string& name,
                                    common::TemporaryForm form, bool lock) {
  const std::size_t limit = common::name_limit(folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::optional<std::string> own =
        common::temporary_name(name, form, ::getpid(), common::random_letters(), limit);
    if (!own) return ENAMETOOLONG;
    Made made{folder / *own};
    if (::mkdir(made.path.c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (lock && (made.lock = open_folder(made.path)) >= 0) (void)common::hold_lock(made.lock);
    return made;
  }
  return EEXIST;
}

// Run folders of `name` in `folder` whose writer is gone, and (when `asides` is set) sets
// moved aside that were left once a newer set was in place.
void remove_abandoned(const fs::path& folder, const std::string& name, bool asides) {
  const auto remove = [](const fs::path& entry, int, common::Hold hold) {
    if (hold == common::Hold::Locked) remove_set(entry);
  };
  common::for_each_abandoned(folder, name, kRunForm, common::EntryType::Folder, remove);
  if (asides) common::for_each_abandoned(folder, name, kAsideForm, common::EntryType::Folder, remove);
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

bool is_frame_file_name(std::string_view file_name) {
  constexpr std::string_view kPrefix = "frame-", kSuffix = ".png";
  if (!file_name.starts_with(kPrefix) || !file_name.ends_with(kSuffix)) return false;
  const std::string_view digits =
      file_name.substr(kPrefix.size(), file_name.size() - kPrefix.size() - kSuffix.size());
  return digits.size() >= 6 && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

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
      if (exists) (void)::chmod(folder.path_.c_str(), own.st_mode & 07777);
    }
  }
  if (!beside) {
    // Staged inside the target, which then keeps its own place, owner, mode and other files.
    remove_abandoned(folder.target_, name, false);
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
    remove_set(path_);
    path_.clear();
  }
  unlock();
}

std::optional<std::string> FrameFolder::move_in() {
  sync_folder(path_);
  const auto fail = [&](int error) -> std::optional<std::string> {
    discard();
    return "replacing " + shown_.string() + ": " + os_text(error);
  };
  std::set<std::string> names;
  {
    std::error_code error;
    for (fs::directory_iterator it(path_, error); !error && it != fs::directory_iterator(); it.increment(error)) {
      names.insert(it->path().filename().string());
    }
    if (error) return fail(error.value());
  }
  for (const std::string& name : names) {
    if (::rename((path_ / name).c_str(), (target_ / name).c_str()) != 0) return fail(errno);
  }
  // The new set is whole in place: only now do the earlier frames go.
  std::error_code error;
  for (fs::directory_iterator it(target_, error); !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code ignored;
    if (is_frame_file_name(name) && !names.contains(name) && it->is_regular_file(ignored) &&
        !it->is_symlink(ignored)) {
      (void)::unlink(it->path().c_str());
    }
  }
  const fs::path staged = std::exchange(path_, {});
  remove_set(staged);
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
  const auto fail = [&](int error) -> std::optional<std::string> {
    discard();
    return "replacing " + shown_.string() + ": " + os_text(error);
  };
  const auto done = [&](const fs::path& earlier) -> std::optional<std::string> {
    path_.clear();
    if (!earlier.empty()) remove_set(earlier);
    unlock();
    sync_folder(parent);
    return std::nullopt;
  };

  // Another run may take the place between the steps; each round starts over.
  int error = ENOTEMPTY;
  for (int round = 0; round < 16; ++round) {
    // A free place (or an empty folder) is taken at once.
    if (::rename(path_.c_str(), target_.c_str()) == 0) return done({});
    error = errno;
    if (error != ENOTEMPTY && error != EEXIST) return fail(error);
    // Something besides frames came in meanwhile: it stays, and the frames go in one by one.
    if (!holds_frames_alone(target_)) return move_in();

#ifdef RENAME_EXCHANGE
    if (swap == Swap::Exchange) {
      if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) ==
          0) {
        // The run folder's name now holds the earlier set; one that took more than frames
        // since the look above goes back, and the frames go in one by one.
        if (!holds_frames_alone(path_) &&
            ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
          return move_in();
        }
        const fs::path earlier = std::exchange(path_, {});
        return done(earlier);
      }
      error = errno;
      if (error == ENOENT) continue;
      if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return fail(error);
    }
#else
    (void)swap;
#endif

    // The earlier folder moves over an empty one of its own name form, locked while it waits
    // there, then this run's moves in.
    std::variant<Made, int> made = make_folder(parent, name, kAsideForm, false);
    if (const int* failed = std::get_if<int>(&made)) return fail(*failed);
    const fs::path aside = std::get<Made>(made).path;
    const int earlier_lock = open_folder(target_);
    if (earlier_lock >= 0) (void)common::hold_lock(earlier_lock);
    const auto release = [&] {
      if (earlier_lock >= 0) ::close(earlier_lock);
    };
    if (::rename(target_.c_str(), aside.c_str()) != 0) {
      error = errno;
      (void)::rmdir(aside.c_str());
      release();
      if (error == ENOENT) continue;
      return fail(error);
    }
    if (frame_folder_hooks::between_renames) frame_folder_hooks::between_renames();
    if (!holds_frames_alone(aside) && ::rename(aside.c_str(), target_.c_str()) == 0) {
      release();
      return move_in();
    }
    if (::rename(path_.c_str(), target_.c_str()) == 0) {
      const std::optional<std::string> result = done(aside);
      release();
      return result;
    }
    error = errno;
    // Back in place, unless another run's frames took it meanwhile.
    if (::rename(aside.c_str(), target_.c_str()) != 0 && (errno == ENOTEMPTY || errno == EEXIST)) {
      remove_set(aside);
    }
    release();
    if (error != ENOTEMPTY && error != EEXIST) return fail(error);
  }
  return fail(error);
}

}  // namespace record
