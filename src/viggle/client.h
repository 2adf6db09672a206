#pragma once
// The client of the Viggle web service: the key, the base address and the HTTP agent, the
// forming of every request and the reading of every answer, and the service's operations.
// Every failure is an `Error` value; nothing is printed, nothing retried, nothing cached.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "viggle/error.h"
#include "viggle/form.h"
#include "viggle/records.h"
#include "viggle/requests.h"
#include "viggle/types.h"

namespace viggle {

namespace http {
class Agent;
}

inline constexpr std::string_view kDefaultBase = "https://apis.viggle.ai";

struct Options {
  // The https root that "/v1/..." paths are appended to, without a trailing slash.
  std::string base = std::string(kDefaultBase);
  // Tests only: admits plain http to 127.0.0.1 and ::1 (the game never sets it).
  bool allow_loopback_http = false;
};

// Which file of a motion export to fetch.
enum class MotionFile : uint8_t { Mixamo, Metahuman, MetahumanBody };

using Query = std::vector<std::pair<std::string, std::string>>;
// Takes the asset of each status answer; false stops the wait.
using OnStatus = std::function<bool(const types::Asset&)>;
// Receives a warning line about the settings file.
using Warn = std::function<void(const std::string&)>;
// Takes a downloaded file piece by piece; an error ends the download with `Error::Io`.
using Sink = std::function<std::error_code(std::string_view)>;

class Client {
 public:
  // A client for the caller's key (the key exactly as given).
  static Client make(std::string key, const Options& options = {});
  // The key of VIGGLE_API_KEY, trimmed; `Error::MissingKey` when unset or blank.
  static Result<Client> from_env(const Options& options = {});
  // The environment first, else the settings file's `viggle_api_key` line. When the key comes
  // from a file that group or others may read, or when the settings path is no regular file
  // or over 1 MiB, `warn` gets the warning line.
  static Result<Client> from_env_or_file(const std::filesystem::path& settings,
                                         const Options& options = {}, const Warn& warn = {});

  const std::string& base() const { return base_; }

  Result<std::string> get(std::string_view path, const Query& query = {}) const;
  Result<std::string> post(std::string_view path, std::string_view content_type,
                           const std::string& body) const;
  Result<std::string> post_form(std::string_view path, form::Form form) const;
  Result<void> del(std::string_view path) const;
  // The bytes behind an address the service handed out, sent without the key.
  Result<std::string> download(const std::string& address) const;
  // The same, each piece handed to the sink as it arrives, so that only a piece is held.
  Result<void> download(const std::string& address, const Sink& sink) const;

  // Asks about the character every `interval` until it ends or `limit` has passed.
  Result<types::Asset> wait_character(const std::string& id, std::chrono::nanoseconds interval,
                                      std::chrono::nanoseconds limit, const OnStatus& on_status) const;

  // The service's operations.
  Result<types::Asset> create_character(const CharacterRequest& request, uint32_t limit) const;
  Result<types::Asset> character(const std::string& id) const;
  Result<std::vector<types::Asset>> characters() const;
  Result<types::CharacterExport> character_export(const std::string& id) const;
  Result<std::string> download_vsplat(const std::string& id) const;
  Result<void> download_vsplat(const std::string& id, const Sink& sink) const;
  Result<void> delete_character(const std::string& id) const;
  Result<types::Image> create_image(const ImageRequest& request, uint32_t limit) const;
  Result<types::Image> image(const std::string& id) const;
  Result<std::vector<std::string>> download_images(const types::Image& image) const;
  Result<types::Video> create_render(const RenderRequest& request, uint32_t limit) const;
  Result<types::Video> video(const std::string& id) const;
  Result<types::Asset> create_video_motion(const VideoMotion& request, uint32_t limit) const;
  Result<types::Asset> create_text_motion(const TextMotion& request, uint32_t limit) const;
  Result<types::Asset> motion(const std::string& id) const;
  Result<std::vector<types::Asset>> motions() const;
  Result<types::MotionExport> motion_export(const std::string& id) const;
  Result<std::string> download_motion(const std::string& id, MotionFile file) const;
  Result<void> delete_motion(const std::string& id) const;
  Result<double> credits() const;

 private:
  Client(std::string key, std::string base, std::shared_ptr<http::Agent> agent)
      : key_(std::move(key)), base_(std::move(base)), agent_(std::move(agent)) {}
  Result<std::string> send(const char* method, std::string url, std::optional<std::string_view> content_type,
                           const std::string* body) const;
  Result<std::string> fetch(const std::string& address, const Sink* sink) const;

  std::string key_;  // only ever sent in the Authorization header
  std::string base_;
  std::shared_ptr<http::Agent> agent_;
};

// The first `viggle_api_key = value` line with a non-empty value; a byte order mark before
// the first line is skipped.
std::optional<std::string> key_in(std::string_view settings);

namespace client {
// "/v1/{collection}/{id}{suffix}"; an id outside ASCII letters, digits, "-" and "_" (or
// empty) is `Error::InvalidRequest`.
Result<std::string> path(std::string_view collection, std::string_view id, std::string_view suffix);
// "Warning: {path} is readable by other users; chmod 600 it" when group or others may read it.
std::optional<std::string> settings_warning(const std::filesystem::path& settings);
}  // namespace client

}  // namespace viggle
