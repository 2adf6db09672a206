#pragma once
// The section set of a clip-library file: its one known section is `# Animations`.

#include <tuple>

#include "dataformat/document.h"
#include "dataformat/section.h"
#include "meshdoc/clip.h"

namespace animation {

struct AnimationSections : datafile::SectionSet<AnimationSections> {
  datafile::SectionList<clip::Clip> animations;

  static auto lists(auto& self) { return std::tie(self.animations); }
};

}  // namespace animation
