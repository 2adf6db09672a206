#pragma once
// A rider generated from a photo through the web service, as the game starts and polls it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "viggle/job.h"

namespace rider::create {

// A running generation, or the message of a start refused before the job began; a refusal
// reaches the player through the first poll, like any failure of the service.
class GenerateJob {
 public:
  // Reads the environment and the settings file, then starts the job's thread; sends and
  // writes nothing itself. `options` carries the service's address (tests: a loopback one).
  static GenerateJob start(const std::filesystem::path& photo, const std::string& key,
                           const viggle::Options& options = {});
  // Never blocks. After `Working`, `progress()` holds the latest percentage.
  viggle::job::JobStatus poll();
  std::optional<uint8_t> progress() const;

 private:
  using Job = std::variant<viggle::job::GenerateJob, std::string>;
  explicit GenerateJob(Job job) : job_(std::move(job)) {}
  Job job_;
};

}  // namespace rider::create

namespace rider {

inline create::GenerateJob start_generation(const std::filesystem::path& photo, const std::string& key) {
  return create::GenerateJob::start(photo, key);
}

}  // namespace rider
