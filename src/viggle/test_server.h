#pragma once
// A stand-in for the web service in tests: HTTP/1.1 on 127.0.0.1 at an ephemeral port, one
// scripted answer per connection (Connection: close), a log of the requests. It stops by
// itself after its script or its life time, whichever comes first; the default life is a
// guard against a hang, long enough for a loaded machine.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace viggle::testing {

// Holds an answer back until the test opens it.
class Gate {
 public:
  void open();
  // True once opened; false when the deadline came first.
  bool wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

struct Answer {
  Answer(int status, std::string body, std::vector<std::string> headers = {}, std::shared_ptr<Gate> gate = {})
      : status(status), body(std::move(body)), headers(std::move(headers)), gate(std::move(gate)) {}

  int status = 200;
  std::string body;  // "{base}" stands for the server's base address
  std::vector<std::string> headers;  // "Name: value"
  std::shared_ptr<Gate> gate;
  // Bytes of `fill` sent after the body and counted in its length, never held whole.
  std::size_t filler = 0;
  char fill = '[';
};

struct LoggedRequest {
  std::string method;
  std::string target;  // path and query
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;
  // The first header of that name (any case).
  std::optional<std::string> header(std::string_view name) const;
};

class TestServer {
 public:
  explicit TestServer(std::vector<Answer> script,
                      std::chrono::milliseconds life = std::chrono::seconds(60));
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // "http://127.0.0.1:{port}".
  const std::string& base() const { return base_; }
  std::vector<LoggedRequest> requests() const;
  // Until `count` requests have arrived or the server has stopped.
  void wait_for_requests(std::size_t count);
  // Until the script is played out or the life time is over.
  void wait_done();

 private:
  void serve();
  bool handle(int fd, const Answer& answer);

  std::vector<Answer> script_;
  std::chrono::steady_clock::time_point deadline_;
  int listener_ = -1;
  std::string base_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<LoggedRequest> log_;
  bool done_ = false;
  std::thread thread_;
};

// Writes a file with mode 0600 (or `mode`).
void write_file(const std::string& path, const std::string& content, unsigned mode = 0600);

}  // namespace viggle::testing
