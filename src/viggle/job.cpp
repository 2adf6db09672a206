/*
 * Carries one character generation from photo to installed file on a detached thread, and lets
 * another thread follow it without waiting. GenerateJob::start moves the client, the parameters
 * and the sending end of a channel into the thread, where run uploads the photo, polls until the
 * character is ready, downloads the file and installs it. Progress and one final message travel
 * back through the channel, and poll turns them into a JobStatus. Dropping the job closes the
 * receiving end, which the thread notices at its next progress message.
 */
#include "viggle/job.h"

#include <new>
#include <span>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "common/atomic_file.h"
#include "common/bounded_file.h"
#include "viggle/limits.h"
#include "vsplat/file.h"
#include "vsplat/install.h"

namespace viggle {

// Asks at once and then after each interval, until the service names a final status, the callback
// returns false or the limit has passed. With 5 s and 420 s that makes at most about 85 requests.
// Failed requests are not retried: the first error ends the wait.
Result<types::Asset> Client::wait_character(const std::string& id, std::chrono::nanoseconds interval,
                                            std::chrono::nanoseconds limit, const OnStatus& on_status) const {
  using Clock = std::chrono::steady_clock;
  // A steady clock, so that setting the system time neither cuts the wait short nor stretches it.
  const auto start = Clock::now();
  for (;;) {
    auto path = client::path("characters", id, "");
    if (!path) return std::move(path).error();
    auto text = get(*path);
    if (!text) return std::move(text).error();
    auto asset = client::parse<types::Asset>(*text);
    if (!asset) return std::move(asset).error();
    // Comes before the switch, so a refusal by the callback wins even over an answer that says the
    // character is ready.
    if (!on_status(*asset)) return Error{Error::Cancelled{id}};
    switch (asset->status) {
      case types::Status::Ready: return std::move(*asset);
      case types::Status::Failed: return Error{Error::Failed{id, asset->extraction_error()}};
      case types::Status::Cancelled: return Error{Error::Cancelled{id}};
      // A status that is not final, including a spelling this program does not know, means asking
      // again.
      default: break;
    }
    const auto waited = Clock::now() - start;
    // Looked at only after an answer that is not final: a character that is ready counts however
    // late, and a limit of zero still asks once.
    if (waited >= limit) {
      return Error{Error::TimedOut{id, std::chrono::duration_cast<std::chrono::nanoseconds>(waited)}};
    }
    std::this_thread::sleep_for(interval);
  }
}

namespace job {

Generation Generation::make(std::filesystem::path photo, std::filesystem::path target) {
  return Generation{std::move(photo), std::move(target), std::nullopt, std::chrono::seconds(5),
                    std::chrono::seconds(420)};
}

std::string JobError::message() const {
  if (const auto* api = std::get_if<Error>(&value)) return api->message();
  return std::get<vsplat::install::InstallError>(value).message();
}

namespace {

// The character's file, streamed to a temporary beside the target as it arrives and read back
// once it is complete, up to its declared length, so that the download never holds more than
// the file and never its padding; the temporary goes when this returns.
datafile::Result<std::vector<uint8_t>, JobError> download_whole(const Client& client, const std::string& id,
                                                       const std::filesystem::path& target) {
  const auto io = [](const std::filesystem::path& path, std::error_code code) {
    return JobError{vsplat::install::InstallError::io(path, code)};
  };
  // Done before any request for the file, so a target that cannot be installed to costs no
  // download.
  if (auto usable = vsplat::install::check_target(target); !usable) return JobError{std::move(usable).error()};
  const std::filesystem::path folder = target.parent_path();
  std::error_code error;
  // A bare file name as target has no parent path, and there is no folder to create.
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, error);
    if (error) return io(folder, error);
  }
  common::FileWriter file =
      common::FileWriter::open(target, error, ".download", common::FileWriter::Temporary::Named);
  if (error) return io(file.written_path().empty() ? target : file.written_path(), error);
  std::error_code written;
  // The error is kept in `written` as well as returned, because the client's own error for a
  // stopped download does not name the temporary.
  auto downloaded = client.download_vsplat(id, [&](std::string_view piece) { return written = file.write(piece); });
  // Must precede the check of `downloaded`: a failed write also fails the download, and this
  // branch is the one that names the file.
  if (written) return io(file.written_path(), written);
  if (!downloaded) return JobError{std::move(downloaded).error()};
  std::vector<uint8_t> bytes;
  common::BoundedRead read = vsplat::read_file(file.written_path(), kFileLimit, bytes);
  if (!read) {
    return JobError{vsplat::install::InstallError::io(file.written_path(), read.code, read.reason(kFileLimit))};
  }
  return bytes;
}

}  // namespace

datafile::Result<std::filesystem::path, JobError> run(const Client& client, const Generation& generation,
                                                      Sender& sender) {
  auto api = [](Error e) { return JobError{std::move(e)}; };
  auto photo = form::Source::from_path(generation.photo);
  if (!photo) return api(std::move(photo).error());

  CharacterRequest request;
  request.image = std::move(*photo);
  request.name = generation.name;
  request.enhance = true;
  request.type = CharacterRequest::Type::Vsplat;
  request.joint_set = CharacterRequest::JointSet::Body;
  // 25 credits for the character and 5 for the enhancement.
  auto created = client.create_character(request, 30);
  if (!created) return api(std::move(created).error());
  const std::string id = created->id;

  auto waited = client.wait_character(id, generation.poll_interval, generation.time_limit,
                                      [&sender](const types::Asset& asset) {
                                        // False once the job is gone. That ends wait_character
                                        // with Cancelled, so nothing is downloaded for a job no
                                        // one is watching.
                                        return sender.send(Message{Message::Progress{asset.progress}});
                                      });
  if (!waited) return api(std::move(waited).error());

  // From here on a dropped job no longer stops the thread: the file is installed.
  auto bytes = download_whole(client, id, generation.target);
  if (!bytes) return std::move(bytes).error();
  auto installed = vsplat::install::install(*bytes, generation.target);
  if (!installed) return JobError{std::move(installed).error()};
  return generation.target;
}

namespace {

// The thread has no one above it to catch: a download or rider too large for the memory left
// fails the job, not the game.
datafile::Result<std::filesystem::path, JobError> run_guarded(const Client& client, const Generation& generation,
                                                              Sender& sender) {
  try {
    return run(client, generation, sender);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  // Reached only from the two handlers above; there is no more to say than which file the job was
  // for.
  return JobError{vsplat::install::InstallError::io(generation.target,
                                                    std::make_error_code(std::errc::not_enough_memory))};
}

}  // namespace

// The thread owns all it uses through the lambda's captures and is detached, so the job may be
// dropped at any time without a join.
GenerateJob GenerateJob::start(Client client, Generation generation) {
  auto [sender, receiver] = channel();
  try {
    std::thread([client = std::move(client), generation = std::move(generation),
                 sender = std::move(sender)]() mutable {
      auto result = run_guarded(client, generation, sender);
      if (result) {
        sender.send(Message{Message::Finished{std::move(*result)}});
      } else {
        sender.send(Message{Message::Failed{result.error().message()}});
      }
      // A failed send means the job was dropped; the sender closes the channel as it goes.
    }).detach();
  } catch (const std::system_error& e) {
    // No thread will ever send, so the outcome is set at once and poll returns it without reading
    // the channel.
    return GenerateJob(std::move(receiver),
                       JobStatus{JobStatus::Failed{std::string("the generation thread did not start: ") + e.what()}});
  }
  return GenerateJob(std::move(receiver));
}

// Takes all waiting messages in one call, so a caller that polls rarely still sees the latest
// percentage: 20, 30, 40 leaves 40. The first outcome is stored and returned from then on, and
// messages behind it stay unread.
JobStatus GenerateJob::poll() {
  if (outcome_) return *outcome_;
  for (;;) {
    auto taken = receiver_.try_take();
    if (std::holds_alternative<Receiver::Empty>(taken)) {
      return JobStatus{JobStatus::Working{}};
    }
    if (std::holds_alternative<Receiver::Closed>(taken)) {
      // The sender went away without a final message. Stored like any other outcome, so the caller
      // is not left with Working for ever.
      outcome_ = JobStatus{JobStatus::Failed{"the generation thread ended without a result"}};
      return *outcome_;
    }
    auto& message = std::get<Message>(taken).value;
    if (auto* progress = std::get_if<Message::Progress>(&message)) {
      // An answer without a percentage leaves the earlier one standing.
      if (progress->percent) progress_ = progress->percent;
      continue;
    }
    if (auto* finished = std::get_if<Message::Finished>(&message)) {
      outcome_ = JobStatus{JobStatus::Finished{std::move(finished->path)}};
    } else {
      outcome_ = JobStatus{JobStatus::Failed{std::move(std::get<Message::Failed>(message).message)}};
    }
    return *outcome_;
  }
}

}  // namespace job
}  // namespace viggle
