#include "audio/tool/wav_file.h"

#include "common/atomic_file.h"

namespace audio::tool {

std::string write_wav_file(const std::filesystem::path& out, std::uint64_t frames,
                           common::FunctionRef<std::string(output::WavWriter&)> body) {
  const std::filesystem::path tmp = common::temporary_path_beside(out);
  std::string error;
  {
    output::WavWriter wav;
    error = wav.open(tmp, 2, 44100, frames);
    if (error.empty()) error = body(wav);
    if (error.empty()) error = wav.close();
  }
  if (error.empty()) {
    if (const std::error_code ec = common::rename_file(tmp, out)) error = ec.message();
  }
  if (!error.empty()) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
  }
  return error;
}

}  // namespace audio::tool
