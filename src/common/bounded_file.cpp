/*
 * Opens a file, checks the open descriptor, and reads at most the size it had at that moment. Both
 * public ways of reading go through read_prefix, which fills a caller's buffer in up to two steps:
 * a lead, then as much more as the declared length asks for. Failures travel in the BoundedRead
 * result rather than as exceptions, and the buffer is left empty whenever one is set.
 */
#include "common/bounded_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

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
    // An errno of 0 becomes EIO, so a fault never carries a code that reads as success.
    result.code = std::error_code(e != 0 ? e : EIO, std::generic_category());
    return -1;
  };
  // Non-blocking, so that opening a FIFO with no writer returns at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return os_fault(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // close may overwrite errno, so it is saved first.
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
  // Set before the cap is checked, because the TooLarge message reports it.
  result.size = static_cast<std::uint64_t>(st.st_size);
  if (result.size > cap) {
    ::close(fd);
    result.fault = BoundedRead::Fault::TooLarge;
    result.code = std::make_error_code(std::errc::file_too_large);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // Non-blocking mode was only needed for the open; the caller gets an ordinary blocking
  // descriptor.
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

namespace {

// Closes the descriptor however the read ends, an allocation failure included.
struct Descriptor {
  int fd;
  // A failed open leaves -1 here, which must not be closed.
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads into out[from, out.size()) until full or the end of the file; the end of what was
// read. A failure sets the fault in `result`.
template <class Buffer>
std::size_t read_up_to(int fd, Buffer& out, std::size_t from, BoundedRead& result) {
  std::size_t got = from;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, reinterpret_cast<char*>(out.data()) + got, out.size() - got);
    if (n < 0) {
      // A signal arrived before any data was read; the same read is tried again.
      if (errno == EINTR) continue;
      result.fault = BoundedRead::Fault::Os;
      result.code = std::error_code(errno, std::generic_category());
      break;
    }
    if (n == 0) break;  // shrank meanwhile
    got += static_cast<std::size_t>(n);
  }
  return got;
}

template <class Buffer>
BoundedRead read_prefix(const std::filesystem::path& path, std::uint64_t cap, std::size_t lead,
                        DeclaredLength declared, Buffer& out) {
  // Cleared before the open, so a refused file leaves none of the caller's old bytes behind.
  out.clear();
  BoundedRead result;
  const Descriptor file{open_bounded(path, cap, result)};
  if (file.fd < 0) return result;
  // The size known at open bounds the read: a file that grows meanwhile is cut there.
  const std::uint64_t size = result.size;
  out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(lead, size)));
  std::size_t got = read_up_to(file.fd, out, 0, result);
  // `declared` is asked only when the lead was filled and the file holds more; a file that shrank
  // during the first read skips it.
  if (result && got == out.size() && got < size) {
    const std::string_view first(reinterpret_cast<const char*>(out.data()), got);
    // Never below what is already read, never past the size at open. With a lead of 4 and a size
    // of 52, a declared 30 gives 30 and a declared 0 gives 4; with a size of 8, a declared 90
    // gives 8.
    const std::uint64_t wanted = std::min(std::max<std::uint64_t>(declared(first), got), size);
    out.resize(static_cast<std::size_t>(wanted));
    got = read_up_to(file.fd, out, got, result);
  }
  if (!result) {
    out.clear();
    return result;
  }
  // Drops the unfilled tail when the file ended before the size seen at open.
  out.resize(got);
  return result;
}

}  // namespace

BoundedRead read_bounded(const std::filesystem::path& path, std::uint64_t cap) {
  // A lead of the cap takes in every file the cap lets through.
  const auto whole = [](std::string_view) { return UINT64_MAX; };
  return read_bounded_prefix(path, cap, static_cast<std::size_t>(std::min<std::uint64_t>(cap, SIZE_MAX)), whole);
}

BoundedRead read_bounded_prefix(const std::filesystem::path& path, std::uint64_t cap, std::size_t lead,
                                DeclaredLength declared) {
  std::string bytes;
  BoundedRead result = read_prefix(path, cap, lead, declared, bytes);
  result.bytes = std::move(bytes);
  return result;
}

BoundedRead read_bounded_prefix(const std::filesystem::path& path, std::uint64_t cap, std::size_t lead,
                                DeclaredLength declared, std::vector<std::uint8_t>& bytes) {
  return read_prefix(path, cap, lead, declared, bytes);
}

}  // namespace common
