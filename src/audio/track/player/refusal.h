#pragma once
// A render's refusal with the line of the song text that it belongs to.

#include <optional>
#include <string>
#include <variant>

#include "audio/track/player/error.h"
#include "songs/song/layer.h"
#include "songs/song/sample.h"
#include "songs/song/sound.h"

namespace audio {

// An entry of the document (by address) and its line whose first word is `keyword` ("" for
// a note line, whose first word is its sound) and which holds `name`; without a name, the
// first such line, or the last with `last`; without such a line, the entry's header.
struct RefusalSite {
  std::variant<const song::Layer*, const song::Sound*, const song::Sample*> entry;
  std::string keyword;
  std::string name;
  bool last = false;
};

struct Refusal {
  PlayerError error;
  std::optional<RefusalSite> site;  // none where no line holds it
};

template <class T>
using Refused = datafile::Result<T, Refusal>;

}  // namespace audio
