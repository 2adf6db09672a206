#pragma once
// Writing a 16-bit stereo 44100 Hz WAV file through a temporary file beside it, renamed
// into place once complete.

#include <cstdint>
#include <filesystem>
#include <string>

#include "audio/output/wav_writer.h"
#include "common/function_ref.h"

namespace audio::tool {

// `body` writes the samples of `frames` frames; the error text or empty.
std::string write_wav_file(const std::filesystem::path& out, std::uint64_t frames,
                           common::FunctionRef<std::string(output::WavWriter&)> body);

}  // namespace audio::tool
