/*
 * Runs HTTP exchanges one at a time through a single libcurl handle and turns how each ended into
 * a response or an error. Agent::send vets the address, resets the handle, sets its options afresh
 * and blocks in curl_easy_perform, while on_header and on_body fill an Exchange that lives on its
 * stack. The callbacks can do no more than tell libcurl to stop, so they leave the reason in the
 * Exchange, and send looks there before it looks at libcurl's own code. One mutex covers both send
 * and escape, since both use the handle.
 */
#include "viggle/http.h"

#include "common/curllib.h"

#include <fmt/format.h>

#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

namespace viggle::http {
namespace {

// Covers the exchange from connecting to the last byte of the body, so a slow download counts too.
// It is a long because curl_easy_setopt is variadic and reads a long for this option.
constexpr long kTimeLimitSeconds = 300;

Error transport(std::string text) { return Error{Error::Transport{std::move(text)}}; }

struct Exchange {
  CURL* handle = nullptr;
  const Request* request = nullptr;
  Response response;
  // Counts the bytes given to a sink as well, which response.body.size() would miss.
  std::size_t received = 0;
  bool too_long = false;
  bool skipped = false;
  bool out_of_memory = false;
  std::error_code sink_error;
};

bool success(long status) { return status >= 200 && status <= 299; }

// Returning anything but n makes libcurl abort with a write error. Each early return therefore
// sets its flag first, and send uses the flag to tell the causes apart.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const size_t n = size * count;
  if (x.request->skip_error_bodies) {
    long status = 0;
    // The status line and headers come before the body, so the status is already known at the
    // first piece.
    curllib::curl().curl_easy_getinfo(x.handle, CURLINFO_RESPONSE_CODE, &status);
    if (!success(status)) {
      x.skipped = true;
      return 0;
    }
  }
  // Checked before the piece is kept or passed on: with a limit of 10 and 8 bytes received, a
  // piece of 2 is accepted and one of 3 stops the exchange. A limit left at 0 refuses the first
  // byte of a body.
  if (x.received + n > x.request->limit) {
    x.too_long = true;
    return 0;
  }
  x.received += n;
  // Nothing may be thrown through libcurl: a failure stops the exchange instead.
  try {
    if (x.request->sink) {
      x.sink_error = x.request->sink(std::string_view(data, n));
      return x.sink_error ? 0 : n;
    }
    x.response.body.append(data, n);
  } catch (const std::bad_alloc&) {
    x.out_of_memory = true;
    return 0;
  } catch (const std::length_error&) {
    x.out_of_memory = true;
    return 0;
  }
  return n;
}

bool visible(std::string_view v) {
  for (const char c : v) {
    const auto u = static_cast<unsigned char>(c);
    if (!(u == '\t' || (u >= 0x20 && u <= 0x7e))) return false;
  }
  return true;
}

// Called once per header line, line ending included. "X-Request-ID: abc\r\n" gives the id "abc";
// if the header is repeated, the last one decides, and one with other bytes than visible ASCII,
// spaces and tabs clears the id.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    x.response.request_id.reset();  // a new answer (after an interim one)
    return n;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string name(line.substr(0, colon));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name != "x-request-id") return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (visible(value)) x.response.request_id = std::string(value);
  else x.response.request_id.reset();
  return n;
}

struct UrlParts {
  std::string scheme;
  std::string host;
};

// Splits the address with libcurl's own parser, so the check in check_address and the later
// connection agree on what the host is.
std::optional<UrlParts> url_parts(const curllib::Functions& c, const std::string& url) {
  CURLU* u = c.curl_url();
  if (!u) return std::nullopt;
  std::optional<UrlParts> parts;
  if (c.curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (c.curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        c.curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      parts = UrlParts{scheme, host};
    }
    // Both strings belong to the caller of curl_url_get. Either may still be null after a failed
    // get, which curl_free accepts.
    c.curl_free(scheme);
    c.curl_free(host);
  }
  c.curl_url_cleanup(u);
  return parts;
}

}  // namespace

// A non-null handle_ implies a non-null curl_; the destructor and escape rely on that. The reverse
// does not hold, as curl_easy_init may fail after a successful load.
class Agent {
 public:
  // libcurl loads with the first agent; without it every exchange fails with the reason.
  explicit Agent(bool allow_loopback_http) : allow_loopback_http_(allow_loopback_http) {
    curl_ = curllib::load(&load_error_);
    if (curl_) handle_ = curl_->curl_easy_init();
  }
  ~Agent() {
    if (handle_) curl_->curl_easy_cleanup(handle_);
  }
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  Result<Response> send(const Request& request);
  std::string escape(std::string_view text);

 private:
  std::optional<Error> check_address(const std::string& url) const;

  bool allow_loopback_http_;
  const curllib::Functions* curl_ = nullptr;
  std::string load_error_;
  std::mutex mutex_;  // one exchange at a time on the one handle
  CURL* handle_ = nullptr;
};

std::optional<Error> Agent::check_address(const std::string& url) const {
  const auto parts = url_parts(*curl_, url);
  if (!parts) return transport("the address is not a valid URL");
  if (parts->scheme == "https") return std::nullopt;
  if (parts->scheme == "http") {
    // Compared as literal text, so "localhost" is refused even when loopback is allowed.
    const bool loopback = parts->host == "127.0.0.1" || parts->host == "[::1]";
    if (loopback && allow_loopback_http_) return std::nullopt;
    return transport("refusing a plain http address; only https is allowed");
  }
  return transport(fmt::format("refusing the '{}' scheme; only https is allowed", parts->scheme));
}

Result<Response> Agent::send(const Request& request) {
  if (!curl_) return transport(load_error_);
  if (auto refused = check_address(request.url)) return std::move(*refused);
  // Taken after the address check, which uses a URL handle of its own and not the shared one.
  std::lock_guard lock(mutex_);
  if (!handle_) return transport("the HTTP client could not be set up");
  const curllib::Functions& c = *curl_;
  CURL* h = handle_;
  // Drops the options of the exchange before but keeps open connections for reuse.
  c.curl_easy_reset(h);

  Exchange x;
  x.handle = h;
  x.request = &request;
  char error_text[CURL_ERROR_SIZE] = {0};

  curl_slist* headers = nullptr;
  for (const std::string& header : request.headers) headers = c.curl_slist_append(headers, header.c_str());
  // An empty "Expect:" stops libcurl from sending "Expect: 100-continue" and waiting for the
  // server's go-ahead before a larger body.
  if (request.body) headers = c.curl_slist_append(headers, "Expect:");

  c.curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  c.curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, allow_loopback_http_ ? "http,https" : "https");
  c.curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // A 3xx answer comes back to the caller with its own status.
  c.curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  c.curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  c.curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  c.curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
  // Keeps libcurl from using signals for its timeouts, which would be unsafe in a process with
  // several threads.
  c.curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  c.curl_easy_setopt(h, CURLOPT_TIMEOUT, kTimeLimitSeconds);
  c.curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  c.curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  c.curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);
  c.curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  c.curl_easy_setopt(h, CURLOPT_HEADERDATA, &x);
  if (headers) c.curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  if (request.body) {
    c.curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl does not copy these bytes; the caller's request keeps them alive until perform
    // returns. The explicit size lets a body contain zero bytes.
    c.curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    c.curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  } else if (std::strcmp(request.method, "GET") != 0) {
    c.curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method);
  }

  const CURLcode code = c.curl_easy_perform(h);
  // Read even when perform failed, because an exchange stopped by on_body for its status still has
  // to report that status.
  c.curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &x.response.status);
  // The handle keeps nothing of this request's headers or error buffer once it returns.
  c.curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  c.curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  c.curl_slist_free_all(headers);

  // These tests come before the one on code: an exchange stopped by on_body also ends with a
  // libcurl error, whose text would hide the real cause.
  if (x.too_long) return transport(fmt::format("the answer is longer than {} bytes", request.limit));
  if (x.sink_error) return Error{Error::Io{x.sink_error, {}}};
  // Thrown here, after libcurl has returned and the header list is freed.
  if (x.out_of_memory) throw std::bad_alloc();
  if (x.skipped) {
    x.response.body.clear();
    return std::move(x.response);
  }
  // The buffer stays empty when libcurl has no details to add; the general text for the code then
  // stands in.
  if (code != CURLE_OK) return transport(error_text[0] ? error_text : c.curl_easy_strerror(code));
  return std::move(x.response);
}

// "a b&c" becomes "a%20b%26c". It waits for a running exchange, because it needs the same handle,
// and gives an empty string if there is no handle or the escaping fails.
std::string Agent::escape(std::string_view text) {
  std::lock_guard lock(mutex_);
  char* e = handle_ ? curl_->curl_easy_escape(handle_, text.data(), static_cast<int>(text.size())) : nullptr;
  if (!e) return {};
  std::string out(e);
  curl_->curl_free(e);
  return out;
}

std::shared_ptr<Agent> make_agent(bool allow_loopback_http) {
  return std::make_shared<Agent>(allow_loopback_http);
}

Result<Response> send(Agent& agent, const Request& request) { return agent.send(request); }

std::string escape(Agent& agent, std::string_view text) { return agent.escape(text); }

}  // namespace viggle::http
