#pragma once
// The sample cache: audio files decoded once per path, Samples entries prepared once per
// name (trim, stretch, reverse, gain, fades, loop).

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "audio/track/player/bank.h"
#include "audio/track/player/error.h"
#include "audio/track/player/resample.h"

namespace audio::samples {

using Loop = std::pair<std::size_t, std::size_t>;

struct PreparedSample {
  resample::SharedSamples samples;
  std::optional<Loop> loop;
};

// An absolute path, or any path without a base folder, as it is; else joined to the base.
std::string resolve_path(const std::optional<std::string>& base, const std::string& path);

// The processed samples of an entry over its decoded recording; a stretch whose output
// would pass the length limit fails, naming `name`.
Result<PreparedSample> prepare(const song::Sample& entry, std::string_view name, const resample::SharedSamples& decoded);

class SampleCache {
 public:
  Result<PreparedSample> load(const SoundBank& bank, const song::SampleZone& zone,
                              const std::optional<std::string>& base_folder);
  Result<resample::SharedSamples> decode(const std::string& path);

 private:
  std::map<std::string, resample::SharedSamples, std::less<>> decoded_;
  std::map<std::string, PreparedSample, std::less<>> prepared_;
};

}  // namespace audio::samples
