/*
 * Finds the API key, forms requests and turns answers into text or an Error. The key comes from
 * the environment or a settings file and is put into the headers by send, through which get, post,
 * post_form and del all go; finish then sorts the answer by status. Downloads take a separate path
 * through fetch, which uses the address as given, adds no key and does not ask for UTF-8. Both
 * paths turn a failed allocation into an Error::Io that names the request.
 */
#include "viggle/client.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "common/bounded_file.h"
#include "common/utf8.h"
#include "viggle/http.h"
#include "viggle/limits.h"
#include "viggle/text.h"

namespace viggle {
namespace {

// The largest settings file read: a few lines of text.
constexpr std::uint64_t kSettingsLimit = common::kMiB;

Error missing_key() { return Error{Error::MissingKey{}}; }

bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Counts characters, not bytes, so the cut never splits one: 200 two-byte characters give 400
// bytes. Expects valid UTF-8, which finish checks first.
std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) i += common::utf8::decode_at(s, i).length;
  return std::string(s.substr(0, i));
}

// An answer of the service: its text, or the error its status and body describe.
Result<std::string> finish(http::Response answer) {
  // Comes before the status check, so an error status with an unreadable body is reported as a
  // transport error, without its status.
  if (!common::utf8::is_valid(answer.body)) return Error{Error::Transport{"the answer is not UTF-8 text"}};
  if (answer.status >= 200 && answer.status <= 299) return std::move(answer.body);
  nlohmann::json doc;
  std::string unread;
  const bool read = client::read_document(answer.body, doc, unread);
  const nlohmann::json* object = nullptr;
  // When the body is no JSON object or has no "error", object stays null and the fallbacks below
  // apply: the code "unknown" and the first 200 characters of the body.
  if (read && doc.is_object()) {
    if (const auto it = doc.find("error"); it != doc.end()) object = &*it;
  }
  // Gives nothing when "error" is not an object or the member is not a string, so an odd error
  // body cannot make the JSON library throw.
  auto member = [object](const char* name) -> std::optional<std::string> {
    if (!object || !object->is_object()) return std::nullopt;
    const auto it = object->find(name);
    if (it == object->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  Error::Http e;
  e.status = static_cast<uint16_t>(answer.status);
  e.code = member("code").value_or("unknown");
  e.message = member("message").value_or(first_chars(answer.body, 200));
  // The id that came with the response wins over the one in the body.
  e.request_id = answer.request_id ? answer.request_id : member("request_id");
  return Error{std::move(e)};
}

// Without a '?' find gives npos, and substr then keeps the whole address.
std::string without_query(std::string_view address) { return std::string(address.substr(0, address.find('?'))); }

// An answer that did not fit in the memory left, named by its request.
Error out_of_memory(std::string_view request) {
  const std::error_code code = std::make_error_code(std::errc::not_enough_memory);
  return Error{Error::Io{code, fmt::format("{}: {}", request, code.message())}};
}

}  // namespace

std::optional<std::string> key_in(std::string_view settings) {
  // An editor's byte order mark before the first line, as the save skips it.
  settings = common::utf8::without_bom(settings);
  while (!settings.empty()) {
    const auto end = settings.find('\n');
    std::string_view line = settings.substr(0, end);
    // A last line without a line break leaves settings empty, which ends the loop after that line.
    settings = end == std::string_view::npos ? std::string_view() : settings.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim(line);
    // Splits at the first '=' only, so a value may itself contain '='.
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (text::trim(line.substr(0, eq)) != "viggle_api_key") continue;
    std::string_view value = text::trim(line.substr(eq + 1));
    while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
    // Trims again for spaces that stood inside the quotes. A value that ends up empty does not
    // stop the search: "viggle_api_key=" followed by "viggle_api_key=k1" gives k1.
    value = text::trim(value);
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

Client Client::make(std::string key, const Options& options) {
  return Client(std::move(key), options.base, http::make_agent(options.allow_loopback_http));
}

Result<Client> Client::from_env(const Options& options) {
  const char* value = std::getenv("VIGGLE_API_KEY");
  // getenv gives null for an unset variable. Text that is not UTF-8 counts as no key.
  if (!value || !common::utf8::is_valid(value)) return missing_key();
  const std::string_view key = text::trim(value);
  if (key.empty()) return missing_key();
  return make(std::string(key), options);
}

Result<Client> Client::from_env_or_file(const std::filesystem::path& settings, const Options& options,
                                        const Warn& warn) {
  // A key in the environment ends the search here: the file is not opened and no warning about it
  // is given.
  if (auto client = from_env(options)) return client;
  const common::BoundedRead file = common::read_bounded(settings, kSettingsLimit);
  if (!file) {
    // A missing or unreadable file says nothing; a FIFO, a device or a huge file is named.
    if (warn && file.fault != common::BoundedRead::Fault::Os) {
      warn(fmt::format("Warning: settings not read: {}", file.message(settings, kSettingsLimit)));
    }
    return missing_key();
  }
  if (!common::utf8::is_valid(file.bytes)) return missing_key();
  auto key = key_in(file.bytes);
  if (!key) return missing_key();
  // Reached only when the key really came from the file, so a file without a key brings no warning
  // about its mode.
  if (warn) {
    if (auto warning = client::settings_warning(settings)) warn(*warning);
  }
  return make(std::move(*key), options);
}

std::optional<std::string> client::settings_warning(const std::filesystem::path& settings) {
  struct stat st {};
  // stat follows symbolic links, so the mode tested is that of the target. 0644 warns through its
  // two read bits for group and others; 0600 does not.
  if (::stat(settings.c_str(), &st) != 0) return std::nullopt;
  if ((st.st_mode & (S_IRGRP | S_IROTH)) == 0) return std::nullopt;
  return fmt::format("Warning: {} is readable by other users; chmod 600 it", settings.string());
}

// Checking the id keeps '/', '?' and '%' out of the path, so an id cannot change which address is
// asked. The collection and the suffix go in unchecked. For example, "motions", "ab-1" and "/x"
// give "/v1/motions/ab-1/x".
Result<std::string> client::path(std::string_view collection, std::string_view id, std::string_view suffix) {
  bool ok = !id.empty();
  for (const char c : id) ok = ok && is_id_char(c);
  if (!ok) return Error{Error::InvalidRequest{fmt::format("'{}' is not a valid id", id)}};
  return fmt::format("/v1/{}/{}{}", collection, id, suffix);
}

// The url must begin with base_, because the request's name is cut from it at that length. The
// name is made before the url is moved into the request, and outside the try so that it is still
// there after a failed allocation.
Result<std::string> Client::send(const char* method, std::string url, std::optional<std::string_view> content_type,
                                 const std::string* body) const {
  // A line break in the key would end the header early and start another.
  for (const char c : key_) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
    // control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return Error{Error::InvalidRequest{"the API key holds a control character"}};
    }
  }
  // The request as an answer too large for the memory left names it: its method and path.
  const std::string name = fmt::format("{} {}", method, without_query(std::string_view(url).substr(base_.size())));
  try {
    http::Request request;
    request.method = method;
    request.url = std::move(url);
    request.headers = {"Authorization: Bearer " + key_, fmt::format("X-Viggle-Source: {}", form::kClientId)};
    if (content_type) request.headers.push_back(fmt::format("Content-Type: {}", *content_type));
    request.body = body;
    request.limit = kAnswerLimit;
    auto answer = http::send(*agent_, request);
    if (!answer) return std::move(answer).error();
    return finish(std::move(*answer));
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return out_of_memory(name);
}

// Builds "?a=1&b=2" from the pairs, escaping names and values. The path is appended as it stands.
Result<std::string> Client::get(std::string_view path, const Query& query) const {
  std::string url = base_ + std::string(path);
  for (std::size_t i = 0; i < query.size(); ++i) {
    url += i == 0 ? '?' : '&';
    url += http::escape(*agent_, query[i].first) + "=" + http::escape(*agent_, query[i].second);
  }
  return send("GET", std::move(url), std::nullopt, nullptr);
}

Result<std::string> Client::post(std::string_view path, std::string_view content_type, const std::string& body) const {
  return send("POST", base_ + std::string(path), content_type, &body);
}

Result<std::string> Client::post_form(std::string_view path, form::Form form) const {
  // finish uses the form up. Its result is kept in a local because post takes views of the content
  // type and body.
  auto finished = std::move(form).finish();
  return post(path, finished.content_type, finished.body);
}

Result<void> Client::del(std::string_view path) const {
  auto answer = send("DELETE", base_ + std::string(path), std::nullopt, nullptr);
  // Success needs only a 2xx status; the answer's text is dropped.
  if (!answer) return std::move(answer).error();
  return {};
}

Result<std::string> Client::fetch(const std::string& address, const Sink* sink) const {
  try {
    http::Request request;
    request.url = address;
    request.limit = kFileLimit;
    request.skip_error_bodies = true;
    if (sink) request.sink = *sink;
    auto answer = http::send(*agent_, request);
    if (!answer) return std::move(answer).error();
    // The error is made from the status alone, so a 404 reads "the download answered 404".
    if (answer->status < 200 || answer->status > 299) {
      Error::Http e;
      e.status = static_cast<uint16_t>(answer->status);
      e.code = "download_failed";
      e.message = fmt::format("the download answered {}", answer->status);
      return Error{std::move(e)};
    }
    return std::move(answer->body);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  // The address's query may hold a signature: only the rest names the download.
  return out_of_memory("GET " + without_query(address));
}

Result<std::string> Client::download(const std::string& address) const { return fetch(address, nullptr); }

// A failure can come after the sink has taken some pieces, so the caller must be ready to discard
// a partial file.
Result<void> Client::download(const std::string& address, const Sink& sink) const {
  auto fetched = fetch(address, &sink);
  if (!fetched) return std::move(fetched).error();
  return {};
}

}  // namespace viggle
