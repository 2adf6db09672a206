/*
 * Plays a script of HTTP answers to real connections on the loopback address. The constructor
 * opens the listening socket and starts a thread, which takes one connection per answer, reads the
 * request, logs it, waits for the answer's gate if it has one, and replies. The log and the done
 * flag are shared with the test under one mutex, and a condition variable announces their changes.
 * Waits for the network are cut into short polls so that the thread notices a stop or the end of
 * its life.
 */
#include "viggle/test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace viggle::testing {
namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // At most 20 ms, so a polling loop soon looks at stop_ again: 5 s left gives 20, 7 ms left gives
  // 7.
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 20));
}

std::string lower(std::string s) {
  // The cast matters because std::tolower is undefined for negative values other than EOF.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    default: return "Status";
  }
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  // The search goes on after the inserted text, so a replacement that contains the pattern is not
  // replaced again.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

}  // namespace

void Gate::open() {
  {
    std::lock_guard lock(mutex_);
    // Nothing resets the flag: once open, later waits return at once.
    open_ = true;
  }
  cv_.notify_all();
}

bool Gate::wait_until(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return cv_.wait_until(lock, deadline, [this] { return open_; });
}

std::optional<std::string> LoggedRequest::header(std::string_view name) const {
  const std::string wanted = lower(std::string(name));
  for (const auto& [n, v] : headers) {
    if (lower(n) == wanted) return v;
  }
  return std::nullopt;
}

TestServer::TestServer(std::vector<Answer> script, std::chrono::milliseconds life)
    : script_(std::move(script)), deadline_(Clock::now() + life) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("test server: no socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname then writes the chosen port back into addr for
  // base_.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listener_);
    throw std::runtime_error("test server: cannot listen");
  }
  base_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  // Started last, when the socket listens and base_ is set. A client can connect at once, as the
  // backlog holds it until the thread accepts.
  thread_ = std::thread([this] { serve(); });
}

TestServer::~TestServer() {
  // The flag ends the polling loops, but a thread waiting at a gate does not see it, so the gates
  // are opened too. Without that the join could last until the deadline.
  stop_ = true;
  for (const Answer& a : script_) {
    if (a.gate) a.gate->open();
  }
  thread_.join();
}

void TestServer::serve() {
  for (const Answer& answer : script_) {
    int fd = -1;
    while (fd < 0 && !stop_ && Clock::now() < deadline_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, remaining_ms(deadline_)) > 0) fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (fd < 0) break;
    // An incomplete request or a gate that stays shut past the deadline ends the script; the
    // answers left are not played.
    const bool ok = handle(fd, answer);
    ::close(fd);
    if (!ok) break;
  }
  ::close(listener_);
  {
    // Reached however the loop ends, so a test waiting for more requests than came is still woken.
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  cv_.notify_all();
}

bool TestServer::handle(int fd, const Answer& answer) {
  std::string in;
  std::size_t head_end = std::string::npos;
  std::size_t want = 0;
  LoggedRequest request;
  char buffer[65536];
  for (;;) {
    // The 4 is the blank line's "\r\n\r\n": a head of 50 bytes and a body of 10 are complete at
    // 64. Testing before the poll matters when the body came along with the head.
    if (head_end != std::string::npos && in.size() >= head_end + 4 + want) break;
    if (stop_ || Clock::now() >= deadline_) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, remaining_ms(deadline_)) <= 0) continue;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    in.append(buffer, static_cast<std::size_t>(got));
    // Searches all the bytes so far, since the separator may be split between two receives. The
    // head is parsed just once.
    if (head_end == std::string::npos && (head_end = in.find("\r\n\r\n")) != std::string::npos) {
      const std::string head = in.substr(0, head_end);
      std::size_t line_end = head.find("\r\n");
      const std::string first = head.substr(0, line_end);
      const auto sp1 = first.find(' ');
      const auto sp2 = first.find(' ', sp1 + 1);
      request.method = first.substr(0, sp1);
      // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so six characters from 4 give
      // "/a?b=1".
      request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
      while (line_end != std::string::npos && line_end < head.size()) {
        const std::size_t start = line_end + 2;
        // The last header line has no line end within head, so npos here takes the rest and ends
        // the loop.
        line_end = head.find("\r\n", start);
        const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        request.headers.emplace_back(line.substr(0, colon), value);
      }
      // Without this header want stays 0 and the body is logged as empty.
      if (auto length = request.header("Content-Length")) want = std::stoul(*length);
    }
  }
  request.body = in.substr(head_end + 4, want);
  {
    // Logged before the gate, so a test can wait for the request to arrive, act, and then open the
    // gate.
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(request));
  }
  cv_.notify_all();
  if (answer.gate && !answer.gate->wait_until(deadline_)) return false;
  const std::string body = replace_all(answer.body, "{base}", base_);
  std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) + "\r\n";
  // Measured after "{base}" is replaced, because the address may change the body's length.
  out += "Content-Length: " + std::to_string(body.size() + answer.filler) + "\r\nConnection: close\r\n";
  for (const std::string& h : answer.headers) out += h + "\r\n";
  out += "\r\n";
  out += body;
  const auto send_all = [fd](std::string_view bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished
      // client into an error instead of a SIGPIPE that would kill the test.
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  };
  bool open = send_all(out);
  // Holds at most 1 MiB: a filler of 2.5 MiB goes out as 1, 1 and 0.5.
  const std::string chunk(std::min<std::size_t>(answer.filler, std::size_t{1} << 20), answer.fill);
  for (std::size_t left = answer.filler; open && left > 0;) {
    const std::size_t n = std::min(left, chunk.size());
    open = send_all(std::string_view(chunk).substr(0, n));
    left -= n;
  }
  ::shutdown(fd, SHUT_WR);
  // Also true when the client hung up during the reply, so the script goes on with the next
  // connection.
  return true;
}

std::vector<LoggedRequest> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void TestServer::wait_for_requests(std::size_t count) {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return done_ || log_.size() >= count; });
}

void TestServer::wait_done() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return done_; });
}

void write_file(const std::string& path, const std::string& content, unsigned mode) {
  // The open applies the mode only to a new file and reduces it by the umask, so fchmod sets it
  // exactly.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  ::fchmod(fd, mode);
  for (std::size_t done = 0; done < content.size();) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace viggle::testing
