#include "audio/tool/wav_file.h"

#include "common/atomic_file.h"

namespace audio::tool {
namespace {

// The writer's refusals ("{path} is a directory") name the path; other errors are the system's text.
std::string reason(const std::filesystem::path& out, std::error_code error) {
  if (error == std::errc::is_a_directory || error == std::errc::invalid_argument) {
    return common::write_error_text(out, error);
  }
  return error.message();
}

}  // namespace

std::string write_wav_file(const std::filesystem::path& out, std::uint64_t frames,
                           common::FunctionRef<std::string(output::WavWriter&)> body) {
  std::error_code opened;
  common::FileWriter file = common::FileWriter::open(out, opened);
  if (opened) return reason(out, opened);
  std::string error;
  {
    output::WavWriter wav;
    error = wav.open(file.fd(), 2, 44100, frames);
    if (error.empty()) error = body(wav);
    if (error.empty()) error = wav.close();
  }
  if (!error.empty()) return error;  // dropping the writer removes its temporary file
  if (const std::error_code committed = file.commit()) return reason(out, committed);
  return {};
}

}  // namespace audio::tool
