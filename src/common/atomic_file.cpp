#include "common/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {
namespace {

namespace fs = std::filesystem;

std::error_code os_error(int e) { return std::error_code(e != 0 ? e : EIO, std::generic_category()); }

// Makes the file's contents durable; a pipe or a read-only file system has nothing to sync.
std::error_code sync_file(int fd) {
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return os_error(errno);
  return {};
}

// Closes the file, with the error a late write-back reports there.
std::error_code close_file(int fd) {
  if (::close(fd) != 0) return os_error(errno);
  return {};
}

// A rename is durable only once its folder is.
void sync_folder(const fs::path& file) {
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

constexpr std::string_view kNameChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomChars = 6;

fs::path folder_of(const fs::path& file) {
  return file.parent_path().empty() ? fs::path(".") : file.parent_path();
}

TemporaryForm writer_form(std::string_view suffix) { return {"", suffix}; }

// "{name}.{pid}.{XXXXXX}{suffix}" beside the target: a name no other writer picks, that tells
// who wrote it; nothing when it cannot fit.
std::optional<fs::path> unique_temporary(const fs::path& target, std::string_view suffix) {
  const fs::path folder = folder_of(target);
  std::optional<std::string> name = temporary_name(target.filename().string(), writer_form(suffix),
                                                   ::getpid(), random_letters(), name_limit(folder));
  if (!name) return std::nullopt;
  return folder / *name;
}

bool alive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH; }

// Removes the named temporaries of `target` whose writer is gone; a running writer's, a file
// of any other name and anything but a regular file stay.
void remove_stale_temporaries(const fs::path& target, std::string_view suffix) {
  for_each_abandoned(folder_of(target), target.filename().string(), writer_form(suffix), EntryType::File,
                     [](const fs::path& entry, int, Hold hold) {
                       if (hold == Hold::Locked) (void)::unlink(entry.c_str());
                     });
}

// What an unnamed file is linked in through; without /proc it cannot be.
std::string fd_link(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// An unnamed file in the target's folder, or -1 with `error` set when it failed for a reason a
// named file would meet too, or -1 with no error where the file system has no unnamed files.
int open_unnamed(const fs::path& target, std::error_code& error) {
  const int fd = ::open(folder_of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int e = errno;
    if (e != EOPNOTSUPP && e != EISDIR && e != EINVAL && e != ENOSYS) error = os_error(e);
    return -1;
  }
  struct stat link {};
  if (::lstat(fd_link(fd).c_str(), &link) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::size_t name_limit(const fs::path& folder) {
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

std::string random_letters() {
  unsigned char bytes[kRandomChars];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy yet: a counter and the clock still differ between tries; O_EXCL does the rest.
    static std::atomic<uint64_t> counter{0};
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t x = counter.fetch_add(1) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(now.tv_nsec) ^
                 (static_cast<uint64_t>(now.tv_sec) << 32);
    for (unsigned char& b : bytes) {
      x ^= x >> 29;
      x *= 0xBF58476D1CE4E5B9ull;
      b = static_cast<unsigned char>(x >> 56);
    }
  }
  std::string letters;
  for (unsigned char b : bytes) letters += kNameChars[b % kNameChars.size()];
  return letters;
}

std::optional<std::string> temporary_name(std::string_view name, TemporaryForm form, long pid,
                                          std::string_view random, std::size_t limit) {
  const std::string tail = "." + std::to_string(pid) + "." + std::string(random) + std::string(form.suffix);
  const std::size_t fixed = form.prefix.size() + tail.size();
  if (name.empty() || fixed >= limit) return std::nullopt;
  std::size_t kept = std::min(name.size(), limit - fixed);
  // A cut never splits a UTF-8 character.
  while (kept > 0 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
  if (kept == 0) return std::nullopt;
  return std::string(form.prefix) + std::string(name.substr(0, kept)) + tail;
}

std::optional<long> temporary_writer(std::string_view entry, std::string_view name, TemporaryForm form,
                                     std::size_t limit) {
  if (!entry.starts_with(form.prefix) || !entry.ends_with(form.suffix)) return std::nullopt;
  std::string_view rest = entry.substr(0, entry.size() - form.suffix.size());
  if (rest.size() < kRandomChars + 1) return std::nullopt;
  const std::string_view random = rest.substr(rest.size() - kRandomChars);
  if (random.find_first_not_of(kNameChars) != std::string_view::npos) return std::nullopt;
  rest.remove_suffix(kRandomChars);
  if (!rest.ends_with('.')) return std::nullopt;
  rest.remove_suffix(1);
  const std::size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view digits = rest.substr(dot + 1);
  if (digits.empty() || digits.size() > 10 || digits[0] == '0' ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  long long pid = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (pid <= 0 || pid > INT_MAX) return std::nullopt;
  // Exactly the name this writer would have made, cut where it had to be.
  const std::optional<std::string> expected = temporary_name(name, form, static_cast<long>(pid), random, limit);
  if (!expected || *expected != entry) return std::nullopt;
  return static_cast<long>(pid);
}

bool hold_lock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

void for_each_abandoned(const fs::path& folder, std::string_view name, TemporaryForm form, EntryType type,
                        common::FunctionRef<void(const fs::path& entry, int fd, Hold hold)> take) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  const std::size_t limit = name_limit(folder);
  const int at = ::dirfd(listing);
  const bool want_folder = type == EntryType::Folder;
  while (const dirent* entry = ::readdir(listing)) {
    const std::optional<long> pid = temporary_writer(entry->d_name, name, form, limit);
    if (!pid || alive(*pid)) continue;
    struct stat before {};
    if (::fstatat(at, entry->d_name, &before, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (want_folder ? !S_ISDIR(before.st_mode) : !S_ISREG(before.st_mode)) continue;
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | (want_folder ? O_DIRECTORY : 0);
    // Where locks are byte ranges underneath (NFS), an exclusive one needs a file open for writing.
    int lock_error = 0;
    for (const int mode : {O_RDONLY, O_WRONLY}) {
      if (mode == O_WRONLY && (want_folder || lock_error != EBADF)) break;
      const int fd = ::openat(at, entry->d_name, flags | mode);
      if (fd < 0) break;
      struct stat opened {};
      // The very entry that was looked at, not one put in its place since.
      if (::fstat(fd, &opened) == 0 && opened.st_dev == before.st_dev && opened.st_ino == before.st_ino) {
        lock_error = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
        if (lock_error == 0) {
          take(folder / entry->d_name, fd, Hold::Locked);
        } else if (lock_error != EWOULDBLOCK && lock_error != EINTR &&
                   (lock_error != EBADF || want_folder || mode == O_WRONLY)) {
          take(folder / entry->d_name, fd, Hold::Unlockable);
        }
      }
      ::close(fd);
      if (lock_error != EBADF) break;
    }
  }
  ::closedir(listing);
}

fs::path link_target(const fs::path& path, std::error_code& error) {
  error.clear();
  fs::path current = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(current, ec);
    if (ec || !fs::is_symlink(status)) return current;
    fs::path next = fs::read_symlink(current, ec);
    if (ec) {
      error = ec;
      return current;
    }
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  return current;
}

std::error_code rename_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return os_error(errno);
#endif
  // A second name taken only when free, then the first one dropped.
  if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0) {
    if (::unlink(from.c_str()) == 0) return {};
    const int error = errno;
    (void)::unlink(to.c_str());
    return os_error(error);
  }
  if (errno == EEXIST) return os_error(EEXIST);
  // A folder, or a file system without links: looked at first (a race can still replace here).
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return os_error(EEXIST);
  if (errno != ENOENT) return os_error(errno);
  return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : os_error(errno);
}

std::string write_error_text(const fs::path& path, std::error_code error) {
  if (error == std::errc::is_a_directory) return path.string() + " is a directory";
  if (error == std::errc::invalid_argument) return path.string() + " is not a regular file";
  return path.string() + ": " + error.message();
}

FileWriter FileWriter::open(const fs::path& path, std::error_code& error, std::string_view suffix,
                            Temporary temporary) {
  FileWriter writer;
  struct stat st {};
  // What the kernel finds at the path first: /dev/stdout and its kin lead through /proc to a
  // pipe with no name on disk, which only the kernel can follow.
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
    // Never replaced: the bytes go straight in, as a shell redirection would send them.
    writer.direct_ = true;
    writer.target_ = path;
    writer.fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (writer.fd_ < 0) error = os_error(errno);
    return writer;
  }
  writer.target_ = link_target(path, error);
  if (error) return writer;
  if (exists) {
    if (S_ISDIR(st.st_mode)) {
      error = std::make_error_code(std::errc::is_a_directory);
      return writer;
    }
    if (!S_ISREG(st.st_mode)) {
      error = std::make_error_code(std::errc::invalid_argument);
      return writer;
    }
    writer.has_mode_ = true;
    writer.mode_ = static_cast<unsigned>(st.st_mode & 07777);
  }
  writer.suffix_ = std::string(suffix);
  // A name the folder cannot hold fails now, before any work; the temporary's always fits.
  if (writer.target_.filename().string().size() > name_limit(folder_of(writer.target_)) ||
      !unique_temporary(writer.target_, suffix)) {
    error = std::make_error_code(std::errc::filename_too_long);
    return writer;
  }
  remove_stale_temporaries(writer.target_, suffix);
  if (temporary == Temporary::Unnamed) {
    writer.fd_ = open_unnamed(writer.target_, error);
    if (error || writer.fd_ >= 0) {
      writer.unnamed_ = writer.fd_ >= 0;
      // Locked before it ever has a name.
      if (writer.unnamed_) (void)hold_lock(writer.fd_);
      return writer;
    }
  }
  // A name of our own: O_EXCL never takes over another writer's file, nor anything else there.
  for (int tries = 0; tries < 100; ++tries) {
    const fs::path name = *unique_temporary(writer.target_, suffix);
    writer.fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    if (writer.fd_ >= 0) {
      (void)hold_lock(writer.fd_);
      writer.temporary_ = name;
      return writer;
    }
    if (errno != EEXIST) break;
  }
  error = os_error(errno);
  return writer;
}

FileWriter::FileWriter(FileWriter&& other) noexcept { *this = std::move(other); }

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    direct_ = other.direct_;
    unnamed_ = other.unnamed_;
    has_mode_ = other.has_mode_;
    mode_ = other.mode_;
    suffix_ = std::move(other.suffix_);
    target_ = std::move(other.target_);
    temporary_ = std::exchange(other.temporary_, {});
  }
  return *this;
}

FileWriter::~FileWriter() { discard(); }

std::error_code FileWriter::write(std::string_view bytes) {
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code FileWriter::commit() { return commit(rename_file); }

std::error_code FileWriter::commit(RenameFile rename) {
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  if (has_mode_ && ::fchmod(fd_, mode_) != 0) {
    const std::error_code error = os_error(errno);
    discard();
    return error;
  }
  if (direct_) return close_file(std::exchange(fd_, -1));
  if (const std::error_code error = sync_file(fd_)) {
    discard();
    return error;
  }
  if (unnamed_) {
    // Linked in under a name of its own, then renamed like a named one: a rename replaces the
    // target in one step, which a link cannot.
    const std::string link = fd_link(fd_);
    for (int tries = 0; tries < 100 && temporary_.empty(); ++tries) {
      const fs::path name = *unique_temporary(target_, suffix_);
      if (::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temporary_ = name;
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (temporary_.empty()) {
      const std::error_code error = os_error(errno);
      discard();
      return error;
    }
  }
  // The lock lasts until the rename is done: a second descriptor of the file keeps it.
  const int held = ::dup(fd_);
  std::error_code error = close_file(std::exchange(fd_, -1));
  if (!error) error = rename(temporary_, target_);
  if (held >= 0) ::close(held);
  if (error) {
    discard();
    return error;
  }
  temporary_.clear();
  sync_folder(target_);
  return {};
}

void FileWriter::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temporary_.empty()) {
    std::error_code ignored;
    fs::remove(temporary_, ignored);
  }
  temporary_.clear();
}

std::error_code write_file_atomically(const fs::path& path, std::string_view bytes) {
  return write_file_atomically(path, bytes, rename_file);
}

std::error_code write_file_atomically(const fs::path& path, std::string_view bytes, RenameFile rename) {
  std::error_code error;
  FileWriter writer = FileWriter::open(path, error);
  if (error) return error;
  if ((error = writer.write(bytes))) return error;
  return writer.commit(rename);
}

}  // namespace common
