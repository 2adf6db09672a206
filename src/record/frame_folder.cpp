#include "record/frame_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <limits>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

namespace record {

namespace fs = std::filesystem;

namespace {

std::string os_text(int error) { return std::generic_category().message(error); }

bool alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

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

// A new empty folder ".NAME.PID.XXXXXX" beside `target`, or the errno of the failure.
std::variant<fs::path, int> make_run_folder(const fs::path& target) {
  static constexpr std::string_view kLetters =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::random_device seed;
  std::mt19937_64 random((uint64_t{seed()} << 32) ^ seed());
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  const std::string stem =
      "." + target.filename().string() + "." + std::to_string(::getpid()) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = stem;
    for (int i = 0; i < 6; ++i) name += kLetters[pick(random)];
    fs::path folder = parent_of(target) / name;
    if (::mkdir(folder.c_str(), 0777) == 0) return folder;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Run folders of `target`'s name left by a writer that is gone.
void remove_abandoned(const fs::path& target) {
  const std::string name = target.filename().string();
  std::error_code error;
  fs::directory_iterator it(parent_of(target), error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::optional<long> pid = run_folder_pid(it->path().filename().string(), name);
    if (!pid || *pid == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(*pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

}  // namespace

std::optional<long> run_folder_pid(const std::string& file_name, const std::string& name) {
  const std::string prefix = "." + name + ".";
  if (!std::string_view(file_name).starts_with(prefix)) return std::nullopt;
  const std::string_view rest = std::string_view(file_name).substr(prefix.size());
  const std::size_t dot = rest.find('.');
  if (dot == 0 || dot == std::string_view::npos) return std::nullopt;
  const std::string_view tail = rest.substr(dot + 1);
  if (tail.size() != 6) return std::nullopt;
  for (const char c : tail) {
    if (!alnum(c)) return std::nullopt;
  }
  long pid = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + dot, pid);
  if (error != std::errc() || end != rest.data() + dot) return std::nullopt;
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return pid;
}

std::variant<FrameFolder, std::string> FrameFolder::open(const fs::path& target) {
  FrameFolder folder;
  folder.shown_ = target;
  folder.target_ = target;
  const std::string creating = "creating " + target.string() + ": ";
  bool has_mode = false;
  mode_t mode = 0;
  struct stat link {};
  if (::lstat(target.c_str(), &link) == 0) {
    // What stands there is used or refused as making the folder would.
    std::error_code error;
    fs::create_directories(target, error);
    if (error) return creating + error.message();
    if (S_ISLNK(link.st_mode)) {
      folder.target_ = fs::canonical(target, error);
      if (error) return creating + error.message();
    }
    struct stat old {};
    if (::stat(folder.target_.c_str(), &old) == 0) {
      has_mode = true;
      mode = old.st_mode & 07777;
    }
  } else if (errno != ENOENT) {
    return creating + os_text(errno);
  }

  remove_abandoned(folder.target_);
  std::variant<fs::path, int> made = make_run_folder(folder.target_);
  if (const int* error = std::get_if<int>(&made)) return creating + os_text(*error);
  folder.path_ = std::get<fs::path>(std::move(made));
  if (has_mode) (void)::chmod(folder.path_.c_str(), mode);
  return folder;
}

FrameFolder::FrameFolder(FrameFolder&& other) noexcept
    : shown_(std::move(other.shown_)),
      target_(std::move(other.target_)),
      path_(std::exchange(other.path_, {})) {}

FrameFolder& FrameFolder::operator=(FrameFolder&& other) noexcept {
  if (this != &other) {
    discard();
    shown_ = std::move(other.shown_);
    target_ = std::move(other.target_);
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

FrameFolder::~FrameFolder() { discard(); }

void FrameFolder::discard() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  path_.clear();
}

std::optional<std::string> FrameFolder::commit(Swap swap) {
  if (path_.empty()) return "replacing " + shown_.string() + ": " + os_text(ENOENT);
  sync_folder(path_);
  const auto fail = [&](int error) -> std::optional<std::string> {
    discard();
    return "replacing " + shown_.string() + ": " + os_text(error);
  };
  const auto done = [&](const fs::path& earlier) -> std::optional<std::string> {
    path_.clear();
    std::error_code ignored;
    if (!earlier.empty()) fs::remove_all(earlier, ignored);
    sync_folder(parent_of(target_));
    return std::nullopt;
  };

  // Another run may take the place between the steps; each round starts over.
  int error = ENOTEMPTY;
  for (int round = 0; round < 16; ++round) {
    // A free place (or an empty folder) is taken at once.
    if (::rename(path_.c_str(), target_.c_str()) == 0) return done({});
    error = errno;
    if (error != ENOTEMPTY && error != EEXIST) return fail(error);

#ifdef RENAME_EXCHANGE
    if (swap == Swap::Exchange) {
      if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) ==
          0) {
        // The run folder's name now holds the earlier frames.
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

    // The earlier folder moves over an empty one of this run's, then this run's moves in.
    std::variant<fs::path, int> made = make_run_folder(target_);
    if (const int* failed = std::get_if<int>(&made)) return fail(*failed);
    const fs::path aside = std::get<fs::path>(std::move(made));
    if (::rename(target_.c_str(), aside.c_str()) != 0) {
      error = errno;
      (void)::rmdir(aside.c_str());
      if (error == ENOENT) continue;
      return fail(error);
    }
    if (::rename(path_.c_str(), target_.c_str()) == 0) return done(aside);
    error = errno;
    // Back in place, unless another run's frames took it meanwhile.
    if (::rename(aside.c_str(), target_.c_str()) != 0 && (errno == ENOTEMPTY || errno == EEXIST)) {
      std::error_code ignored;
      fs::remove_all(aside, ignored);
    }
    if (error != ENOTEMPTY && error != EEXIST) return fail(error);
  }
  return fail(error);
}

}  // namespace record
