#pragma once
// What a song's render would refuse, found without rendering: the names its layers,
// placements, sounds and effects use that nothing defines, sample files that cannot be
// opened, loops of no length and a tempo ramp that stops inside what the layers play.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "songs/track/multisong/sections.h"

namespace track::song_layers {

// A refusal and the line it belongs to: the entry `entry` of the section `section` (from
// the file `origin`, or the document's own), on the line whose first word is `keyword`
// ("" for a note line, whose first word is its sound) and which holds `name` as a word.
// Without a name, the first (or, with `last`, the last) line of that keyword.
struct RenderRefusal {
  std::string section;
  std::string entry;
  std::optional<std::string> origin;
  std::string keyword;
  std::string name;
  bool last = false;
  std::string message;  // "unknown sound 'nosound'"
};

// Finds refusals song by song over one document, which must not change meanwhile; `base`
// is the folder relative sample paths start from.
class RenderRefusals {
 public:
  RenderRefusals(const TrackSections& sections, const std::optional<std::string>& base);
  ~RenderRefusals();
  RenderRefusals(const RenderRefusals&) = delete;
  RenderRefusals& operator=(const RenderRefusals&) = delete;

  // The first refusal of the song `name`, walking its layers in order.
  std::optional<RenderRefusal> of_song(std::string_view name, const song::Song& song);
  // Opens the sample file of each zone of the sound `name` (any of which a note of it can
  // pick), passing over one that cannot be opened.
  void of_sound(std::string_view name);
  // The sample files opened so far, at the paths they were opened at, first met first.
  const std::vector<std::string>& sample_files() const;

 private:
  class Walk;
  std::unique_ptr<Walk> walk_;
};

}  // namespace track::song_layers
