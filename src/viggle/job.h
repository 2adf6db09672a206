#pragma once
// A rider generation: the photo goes up as a character request, the service is asked about
// the character until it is ready, and the ".vsplat" file comes down and is installed, all
// on a detached thread of its own. The main thread polls the job and never waits.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "viggle/channel.h"
#include "viggle/client.h"
#include "vsplat/install.h"

namespace viggle::job {

// The parameters of one generation.
struct Generation {
  std::filesystem::path photo;
  std::filesystem::path target;  // where the ".vsplat" file is installed
  std::optional<std::string> name;
  std::chrono::nanoseconds poll_interval = std::chrono::seconds(5);
  std::chrono::nanoseconds time_limit = std::chrono::seconds(420);

  static Generation make(std::filesystem::path photo, std::filesystem::path target);
};

struct JobStatus {
  struct Working {};
  struct Finished {
    std::filesystem::path path;
  };
  struct Failed {
    std::string message;
  };
  std::variant<Working, Finished, Failed> value;
};

// The error that ends `run`; its text is the text of the error it holds.
struct JobError {
  std::variant<Error, vsplat::install::InstallError> value;
  std::string message() const;
};

class GenerateJob {
 public:
  // Starts the thread; does no I/O on the calling thread.
  static GenerateJob start(Client client, Generation generation);
  // A job that reads an existing channel.
  explicit GenerateJob(Receiver receiver) : receiver_(std::move(receiver)) {}

  // Never blocks. After `Working`, `progress()` holds the latest percentage.
  JobStatus poll();
  std::optional<uint8_t> progress() const { return progress_; }

 private:
  GenerateJob(Receiver receiver, JobStatus outcome) : receiver_(std::move(receiver)), outcome_(std::move(outcome)) {}

  Receiver receiver_;
  std::optional<JobStatus> outcome_;
  std::optional<uint8_t> progress_;
};

// The thread's work: upload, wait, download, install. The installed path, or the error.
datafile::Result<std::filesystem::path, JobError> run(const Client& client, const Generation& generation,
                                                      Sender& sender);

}  // namespace viggle::job
