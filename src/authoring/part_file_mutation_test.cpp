/*
 * Feeds randomly damaged part files to Part::from_text and checks that each gives a part or a
 * well-formed error. mutate edits one of the seeds, driven by an Rng with a fixed start state, so
 * a run repeats exactly. Refused text goes to check_error. Accepted text is written, read again
 * and written once more, and both writings must match.
 */
#include "authoring/part_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dataformat/blocks.h"
#include "dataformat/text.h"

namespace part_file_mutation_test {

namespace {

using dabframe::Part;
using dabframe::PartFileError;
using dabframe::PartSkin;
using splats::Splat;

// A linear congruential generator; the state wraps modulo 2^64 by unsigned arithmetic. The shift
// returns the upper 31 bits, because the low bits of such a generator repeat after short periods.
struct Rng {
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
  // Gives 0 to n - 1, and 0 for n = 0, where a modulo would divide by zero.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }
};

const std::vector<std::string> seeds = {
    "# Part\n\n## tail\nreach 0.3\nroot-blend 0.4\n\n# Chains\n\n## tail\nparent pelvis\n"
    "points -0.1 0.9 0 -0.4 0.7 0 -0.7 0.6 0\nstiffness 80\nradius 0.04 0.01\ncolor 0.8 0.4 0.2 0.3 0.2 0.1\n"
    "density 40\n",
    "# Part\n## wings\nskin named\ndriver tentacle\nnote kept\n\n# Bones\n## wing_root\nparent spine_05\n"
    "position 0 1.4 0\nrotation 0 0 0 1\n\n# Chains\n## feather\nparent wing_root\npoints 0 1.4 0 0 1.6 0.3\n"
    "shape sheet\nwidth 0.2 0.05\njitter 0\n\n# Hide\n## back\nmin -0.3 1.2 -inf\nmax 0 inf inf\n",
    "@title fur\n# Part\n## fur\n# Chains\n## a\npoints 0 0 0 0.2 0 0\ndensity 30\n## b\nparent a_01\n"
    "points 0.2 0 0 0.2 0.2 0\ncolor 1 1 1\ngravity 0 -1 0\nwind 0.1 0 0\n# Hide\n## all\n# notes\nfree\n",
};

// Mixes whole lines, which often keep a file readable, with fragments that break numbers and
// headers. Some values aim at limits: "1e39" is beyond the float range and "density 1e9" runs into
// the splat cap.
const std::vector<std::string> tokens = {
    "\n", " ", "\t", "#", "##", "###", "# Part\n", "# Chains\n", "# Bones\n", "# Hide\n", "## x\n", "## tail\n",
    "skin named\n", "skin chain\n", "driver tentacle\n", "density 3000\n", "density 1e9\n", "density 0\n",
    "radius 1e30\n", "width inf\n", "width 1e12\n", "shape sheet\n", "shape tube\n", "points 0 0 0 1e6 0 0\n",
    "points 0 0 0\n", "color 1 0 0\n", "min 0 -inf 0\n", "max inf\n", "rotation 0 0 0 1\n", "parent pelvis\n",
    "nan", "-0", "+", "e", "E-45", "inf", "NaN", "x", "1e39", ".", "5.", "\xC2\xA0", "\xFF", "::", "\r\n",
};

std::string mutate(std::string text, Rng& rng) {
  const std::size_t edits = 1 + rng.below(4);
  for (std::size_t e = 0; e < edits; ++e) {
    // The position may equal the size, which insert, erase and substr accept; one further and they
    // would throw.
    const std::size_t at = rng.below(text.size() + 1);
    switch (rng.below(4)) {
      // Two of the four cases insert a token, so about half of the edits do.
      case 0:
      case 1: text.insert(at, tokens[rng.below(tokens.size())]); break;
      case 2: text.erase(at, 1 + rng.below(8)); break;
      default: {
        const std::size_t from = rng.below(text.size() + 1);
        text.insert(at, text.substr(from, 1 + rng.below(24)));
        break;
      }
    }
  }
  return text;
}

// A line error points at a line of the text that starts with the failing key.
void check_error(const PartFileError& error, const std::string& text) {
  ASSERT_FALSE(error.message().empty());
  if (error.kind() == PartFileError::Kind::TooManySplats) {
    EXPECT_GT(error.count(), dabframe::max_generated_splats);
    return;
  }
  if (error.kind() != PartFileError::Kind::Parse) return;
  const datafile::ParseError& parse = *error.parse_error();
  // An error without a section position is accepted only for a subheader that stands before any
  // header.
  const auto* at = std::get_if<datafile::ParseError::SectionAt>(&parse.variant());
  if (!at) {
    EXPECT_EQ(parse.kind(), datafile::ParseError::Kind::SubheaderWithoutHeader) << parse.message();
    return;
  }
  const auto lines = datafile::split_lines(text);
  ASSERT_GE(at->line, 1u) << parse.message();
  ASSERT_LE(at->line, lines.size()) << parse.message();
  const auto* line_error = dynamic_cast<const splats::TailLineError*>(at->source.get());
  ASSERT_NE(line_error, nullptr) << parse.message();
  const std::string_view line = datafile::text::trim(lines[at->line - 1]);
  // The line number counts from 1. The line is trimmed first, so blanks before the key do not
  // matter.
  EXPECT_TRUE(line.starts_with(line_error->key())) << parse.message() << " at '" << line << "'";
}

TEST(PartFileMutation, EveryMutatedFileGivesAPartOrAnError) {
  Rng rng{0x9a27'f11eull};
  const std::vector<Splat> given(3, Splat{});
  // Three influences to match the three given splats.
  const PartSkin::Palette palette{{"pelvis"}, std::vector<splats::Influences>(3)};
  constexpr int mutations = 3000;
  int parts = 0;
  for (int i = 0; i < mutations; ++i) {
    const std::string text = mutate(seeds[rng.below(seeds.size())], rng);
    SCOPED_TRACE(testing::PrintToString(text));
    // Splats are given in about a quarter of the runs and a palette in half, so generated splats
    // and the missing palette both get their turn.
    const bool with_splats = rng.below(4) == 0;
    const bool with_palette = rng.below(2) == 0;
    auto part = Part::from_text(text, with_splats ? std::optional(given) : std::nullopt,
                                with_palette ? std::optional(palette) : std::nullopt);
    if (!part.ok()) {
      check_error(part.error(), text);
      // A failed ASSERT in check_error leaves only that function, so the loop has to stop itself.
      if (HasFatalFailure()) return;
      continue;
    }
    ++parts;
    ASSERT_LE(part->splats.size(), dabframe::max_generated_splats);
    // What is read is written so that it reads back the same.
    const std::string written = part->to_text();
    const std::optional<PartSkin::Palette> back_palette =
        part->skin.as_palette() ? std::optional(*part->skin.as_palette()) : std::nullopt;
    // The splats and palette are passed back in because to_text writes neither.
    auto again = Part::from_text(written, part->splats, back_palette);
    ASSERT_TRUE(again.ok()) << again.error().message() << "\n" << written;
    // Comparing text also works for a NaN, which would make two equal parts compare as different.
    EXPECT_EQ(again->to_text(), written);
  }
  // The mutations must leave a fair share of files readable, or the test loses its bite.
  EXPECT_GT(parts, mutations / 10);
  // At least one file must be refused, or check_error was never run.
  EXPECT_LT(parts, mutations);
}

}  // namespace

}  // namespace part_file_mutation_test
