#include "common/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {
namespace {

namespace fs = std::filesystem;

std::error_code os_error(int e) { return std::error_code(e != 0 ? e : EIO, std::generic_category()); }

// The file a link points to, through any chain of links; `path` itself when it is no link.
fs::path resolved(const fs::path& path, std::error_code& error) {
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

// "{name}.{pid}.{XXXXXX}{suffix}": a name no other writer picks, that tells who wrote it.
fs::path unique_temporary(const fs::path& target, std::string_view suffix) {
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
  std::string name = target.filename().string();
  name += '.';
  name += std::to_string(::getpid());
  name += '.';
  for (unsigned char b : bytes) name += kNameChars[b % kNameChars.size()];
  name += suffix;
  return folder_of(target) / name;
}

// The writer's pid when `entry` is a named temporary of the target `name`, else 0.
pid_t writer_of(std::string_view entry, std::string_view name, std::string_view suffix) {
  if (entry.size() <= name.size() + 1 + suffix.size() || !entry.starts_with(name) ||
      entry[name.size()] != '.' || !entry.ends_with(suffix)) {
    return 0;
  }
  entry = entry.substr(name.size() + 1, entry.size() - name.size() - 1 - suffix.size());
  const std::size_t dot = entry.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 10 || entry[0] == '0') return 0;
  const std::string_view random = entry.substr(dot + 1);
  if (random.size() != kRandomChars || random.find_first_not_of(kNameChars) != std::string_view::npos) return 0;
  long long pid = 0;
  const auto [end, ec] = std::from_chars(entry.data(), entry.data() + dot, pid);
  if (ec != std::errc() || end != entry.data() + dot || pid <= 0 || pid > INT_MAX) return 0;
  return static_cast<pid_t>(pid);
}

// Removes the named temporaries of `target` whose writer is gone; a running writer's, a file
// of any other name and anything but a regular file stay.
void remove_stale_temporaries(const fs::path& target, std::string_view suffix) {
  DIR* folder = ::opendir(folder_of(target).c_str());
  if (folder == nullptr) return;
  const std::string name = target.filename().string();
  while (const dirent* entry = ::readdir(folder)) {
    const pid_t pid = writer_of(entry->d_name, name, suffix);
    if (pid == 0 || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::fstatat(::dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    (void)::unlinkat(::dirfd(folder), entry->d_name, 0);
  }
  ::closedir(folder);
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

std::error_code rename_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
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
  writer.target_ = resolved(path, error);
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
  remove_stale_temporaries(writer.target_, suffix);
  if (temporary == Temporary::Unnamed) {
    writer.fd_ = open_unnamed(writer.target_, error);
    if (error || writer.fd_ >= 0) {
      writer.unnamed_ = writer.fd_ >= 0;
      return writer;
    }
  }
  // A name of our own: O_EXCL never takes over another writer's file, nor anything else there.
  for (int tries = 0; tries < 100; ++tries) {
    const fs::path name = unique_temporary(writer.target_, suffix);
    writer.fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    if (writer.fd_ >= 0) {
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
      const fs::path name = unique_temporary(target_, suffix_);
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
  std::error_code error = close_file(std::exchange(fd_, -1));
  if (!error) error = rename(temporary_, target_);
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
