#pragma once
// The HTTP agent under the client: one libcurl handle, https only (plain http to the
// loopback address only when a test asks for it), no redirects, TLS verification on.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "viggle/error.h"

namespace viggle::http {

struct Request {
  const char* method = "GET";  // GET, POST or DELETE
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  const std::string* body = nullptr;  // POST
  std::size_t limit = 0;               // the longest body read
  bool skip_error_bodies = false;      // a status outside 200..299 leaves the body unread
  // When set, the body goes here piece by piece instead of into the response, still within
  // `limit`; an error ends the exchange with `Error::Io`.
  std::function<std::error_code(std::string_view)> sink;
};

struct Response {
  long status = 0;
  std::optional<std::string> request_id;  // "x-request-id", visible ASCII and tabs only
  std::string body;
};

class Agent;

// Makes an agent; `allow_loopback_http` admits http://127.0.0.1 and http://[::1] too.
std::shared_ptr<Agent> make_agent(bool allow_loopback_http);

// One whole exchange. `Error::Transport` for a refused address, a failed exchange or a
// body over the limit.
Result<Response> send(Agent& agent, const Request& request);

// A query component, percent-encoded.
std::string escape(Agent& agent, std::string_view text);

}  // namespace viggle::http
