#include "common/bounded_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

std::string BoundedRead::message(const std::filesystem::path& path, std::uint64_t cap) const {
  if (fault == Fault::None) return {};
  return path.string() + (fault == Fault::Os ? ": " : " is ") + reason(cap);
}

std::string BoundedRead::reason(std::uint64_t cap) const {
  switch (fault) {
    case Fault::None: return {};
    case Fault::Os: return code.message();
    case Fault::NotRegular: return "not a regular file";
    case Fault::TooLarge:
      return std::to_string(size) + " bytes, more than the " + std::to_string(cap) + " this file may have";
  }
  return {};
}

int open_bounded(const std::filesystem::path& path, std::uint64_t cap, BoundedRead& result) {
  result = BoundedRead{};
  auto os_fault = [&](int e) {
    result.fault = BoundedRead::Fault::Os;
    result.code = std::error_code(e != 0 ? e : EIO, std::generic_category());
    return -1;
  };
  // Non-blocking, so that opening a FIFO with no writer returns at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return os_fault(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return os_fault(e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    result.fault = BoundedRead::Fault::NotRegular;
    result.code = std::make_error_code(std::errc::invalid_argument);
    return -1;
  }
  result.size = static_cast<std::uint64_t>(st.st_size);
  if (result.size > cap) {
    ::close(fd);
    result.fault = BoundedRead::Fault::TooLarge;
    result.code = std::make_error_code(std::errc::file_too_large);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

BoundedRead read_bounded(const std::filesystem::path& path, std::uint64_t cap) {
  BoundedRead result;
  const int fd = open_bounded(path, cap, result);
  if (fd < 0) return result;
  // The size known at open is all that is read: a file that grows meanwhile is cut there.
  const std::uint64_t size = result.size;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.fault = BoundedRead::Fault::Os;
      result.code = std::error_code(errno, std::generic_category());
      ::close(fd);
      return result;
    }
    if (n == 0) break;  // shrank meanwhile
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  result.bytes = std::move(bytes);
  return result;
}

}  // namespace common
