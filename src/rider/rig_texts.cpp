/*
 * Keeps the tail and cape descriptions of five riders as text inside the program and hands one out
 * by key. The text is not parsed here; a caller passes it on to the rig parser.
 */
#include "rider/rig_texts.h"

namespace rider::builtin {

namespace {

struct RigRow {
  std::string_view key;
  std::string_view text;
};

// Keys are unique, since the lookup stops at the first match. The rig tests expect a part named
// "feathers" with three chains for "reda" and "tail" with one chain for the others.
constexpr RigRow rigs[] = {
    {"reda",
     "# Capes\n\n## feathers\nparent pelvis\ntop-left -0.1 0.88 -0.14\ntop-right -0.1 0.88 0.14\ncolumns 3\n"
     "segments 3\nmin -inf 0.55 -inf\nmax -0.13 0.92 inf\nbind-max -0.1 inf inf\nlimb-radius 0.1\nreach 0.2\n"
     "coupling 30\nstiffness 90\ndamping 7\n"},
    {"ottilie",
     "# Tails\n\n## tail\nparent pelvis\nroot -0.08 0.88 0\nmin -inf 0.38 -inf\nmax -0.12 1.0 inf\n"
     "bind-max -0.08 inf inf\nsegments 4\nlift 0.3\nlimb-radius 0.12\nreach 0.3\nstiffness 70\ndamping 6\n"},
    {"pip",
     "# Tails\n\n## tail\nparent pelvis\nroot -0.06 0.8 0\nmin -inf 0.36 -inf\nmax -0.075 0.84 inf\n"
     "bind-max -0.065 inf inf\nsegments 5\nlift 0.2\nlimb-radius 0.06\nreach 0.18\nstiffness 50\ndamping 5\n"},
    {"vex",
     "# Tails\n\n## tail\nparent pelvis\nroot -0.1 0.88 0\nmin -inf 0.4 -inf\nmax -0.14 1.0 inf\n"
     "bind-max -0.1 inf inf\nsegments 4\nlift 0.3\nlimb-radius 0.12\nreach 0.3\nstiffness 70\ndamping 6\n"},
    {"marrow",
     "# Tails\n\n## tail\nparent pelvis\nroot -0.08 0.78 0\nmin -inf 0.36 -0.12\nmax -0.12 0.8 0.12\n"
     "bind-min -inf 0.3 -0.13\nbind-max -0.09 0.82 0.13\nsegments 3\nlift 0.2\nlimb-radius 0.1\nreach 0.2\n"
     "stiffness 60\ndamping 6\n"},
};

}  // namespace

// The match is exact, so "Reda" finds nothing. The returned view points into a string literal and
// stays valid for the whole run.
std::optional<std::string_view> rig_text(std::string_view key) {
  for (const RigRow& row : rigs) {
    if (row.key == key) return row.text;
  }
  return std::nullopt;
}

}  // namespace rider::builtin
