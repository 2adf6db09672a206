/*
 * Starts a job that makes a rider from a photo and then reports on it. The object holds either the
 * running job or the text of a refusal: start returns a refusal when the key is invalid or no
 * client can be made, and poll and progress act on whichever is held.
 */
#include "rider/generate.h"

#include <chrono>
#include <cstdio>

#include "common/utf8.h"
#include "rider/create.h"
#include "rider/source.h"

namespace rider::create {

GenerateJob GenerateJob::start(const std::filesystem::path& photo, const std::string& key,
                               const viggle::Options& options) {
  const std::filesystem::path riders = source::user_directory();
  // Checked before the key becomes part of a file name.
  if (!source::is_valid_key(key)) return GenerateJob(bad_key(key));
  std::filesystem::path target = riders / (key + ".vsplat");
  // The settings file lies beside the riders folder, or in the working directory when that folder
  // has no parent.
  const std::filesystem::path settings = riders.has_parent_path()
                                             ? riders.parent_path() / "settings-secret.txt"
                                             : std::filesystem::path("settings-secret.txt");
  auto client = viggle::Client::from_env_or_file(
      settings, options,
      [](const std::string& warning) { std::fprintf(stderr, "%s\n", common::utf8::printable_line(warning).c_str()); });
  if (!client && client.error().is<viggle::Error::MissingKey>()) {
    // Where the player can put the key; the key itself is never shown.
    return GenerateJob("no API key: put viggle_api_key = ... in " + settings.string() +
                       " (mode 0600) or set VIGGLE_API_KEY");
  }
  if (!client) return GenerateJob(client.error().message());
  viggle::job::Generation generation{photo, std::move(target), key, std::chrono::seconds(5),
                                     std::chrono::seconds(420)};
  return GenerateJob(viggle::job::GenerateJob::start(std::move(*client), std::move(generation)));
}

viggle::job::JobStatus GenerateJob::poll() {
  // A refusal shows up as a failed job, with the same text at each poll, so callers handle both in
  // one place.
  if (const auto* refused = std::get_if<std::string>(&job_)) {
    return viggle::job::JobStatus{viggle::job::JobStatus::Failed{*refused}};
  }
  return std::get<viggle::job::GenerateJob>(job_).poll();
}

std::optional<uint8_t> GenerateJob::progress() const {
  if (const auto* running = std::get_if<viggle::job::GenerateJob>(&job_)) return running->progress();
  return std::nullopt;
}

}  // namespace rider::create
