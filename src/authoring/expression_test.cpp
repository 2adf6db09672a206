/*
 * Checks the expression switcher on a nine-splat composition, comparing the full list of opacities
 * after each step. Comparing the whole list shows both that the right splats changed and that
 * those of other slots did not. The first test is a running sequence in which each switch starts
 * from the state the last one left, so its steps can't be reordered. The other two cover bad
 * definitions and failed switches, including that a failure leaves splats and active choice alone.
 */
#include "authoring/expression.h"

#include <gtest/gtest.h>

#include <vector>

namespace expression_test {

namespace {

using dabframe::Composition;
using dabframe::ExpressionDef;
using dabframe::ExpressionError;
using dabframe::Expressions;
using splats::Splat;

Splat splat(float alpha) {
  Splat s;
  s.color = {0.2f, 0.3f, 0.4f, alpha};
  return s;
}

// A body (splats 0-1), three mouths (2-3, 4, 5-6), a part without splats (7-7) and eyes (7-8).
Composition composed() {
  Composition c;
  // The mouth opacities all differ, so a value restored to the wrong splat would show up in a
  // comparison.
  for (const float a : {1.0f, 1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 1.0f, 0.95f}) c.character.splats.push_back(splat(a));
  c.part_splats = {{0, 2}, {2, 4}, {4, 5}, {5, 7}, {7, 7}, {7, 9}};
  return c;
}

std::vector<float> alphas(const std::vector<Splat>& splats) {
  std::vector<float> out;
  for (const Splat& s : splats) out.push_back(s.color[3]);
  return out;
}

// The two slots interleave neither parts nor splats: mouth owns splats 2 to 6 and eyes 7 and 8.
// Part 0, the body, is in no slot, so no switch reaches it.
const std::vector<ExpressionDef> mouths{{"mouth", "smile", 1}, {"mouth", "frown", 2}, {"mouth", "open", 3},
                                        {"eyes", "open", 5}, {"eyes", "none", 4}};

TEST(Expressions, SwitchingShowsOneAndHidesTheOthers) {
  Composition c = composed();
  auto set = Expressions::make(c, mouths);
  ASSERT_TRUE(set.ok()) << set.error().message();
  EXPECT_EQ(alphas(c.character.splats), alphas(composed().character.splats));  // nothing changed yet
  EXPECT_EQ(set->active("mouth"), std::nullopt);

  ASSERT_TRUE(set->set_active(c.character, "mouth", "frown").ok());
  // Frown is part 2, which is splat 4 alone, so that keeps 0.7 while 2, 3, 5 and 6 drop to 0. The
  // body and the eyes keep their values.
  EXPECT_EQ(alphas(c.character.splats), (std::vector<float>{1, 1, 0, 0, 0.7f, 0, 0, 1, 0.95f}));
  EXPECT_EQ(set->active("mouth"), "frown");
  // Edits made since are overwritten by the opacities at construction.
  c.character.splats[2].color[3] = 0.1f;
  ASSERT_TRUE(set->set_active(c.character, "mouth", "smile").ok());
  // Splat 2 is back at 0.9, not the 0.1 just written to it.
  EXPECT_EQ(alphas(c.character.splats), (std::vector<float>{1, 1, 0.9f, 0.8f, 0, 0, 0, 1, 0.95f}));

  ASSERT_TRUE(set->hide_slot(c.character, "mouth").ok());
  EXPECT_EQ(alphas(c.character.splats), (std::vector<float>{1, 1, 0, 0, 0, 0, 0, 1, 0.95f}));
  EXPECT_EQ(set->active("mouth"), std::nullopt);

  // An expression without splats touches nothing, on or off.
  ASSERT_TRUE(set->set_active(c.character, "eyes", "none").ok());
  // The chosen range [7, 7) is empty, but eyes/open in the same slot is still hidden, which zeroes
  // splats 7 and 8.
  EXPECT_EQ(alphas(c.character.splats), (std::vector<float>{1, 1, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(set->set_active(c.character, "eyes", "open").ok());
  EXPECT_EQ(alphas(c.character.splats), (std::vector<float>{1, 1, 0, 0, 0, 0, 0, 1, 0.95f}));
  EXPECT_EQ(set->active("eyes"), "open");
  EXPECT_EQ(set->active("ears"), std::nullopt);
}

TEST(Expressions, DefinitionErrors) {
  const Composition c = composed();
  // The third definition clashes with the first. The second has the same name but another slot, so
  // it is accepted.
  std::vector<ExpressionDef> defs{{"mouth", "smile", 1}, {"eyes", "smile", 2}, {"mouth", "smile", 3}};
  auto dup = Expressions::make(c, defs);
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().kind, ExpressionError::Kind::Duplicate);
  EXPECT_EQ(dup.error().message(), "the slot mouth has two expressions named smile");
  defs.pop_back();
  EXPECT_TRUE(Expressions::make(c, defs).ok());
  // Parts are numbered 0 to 5, so 6 is the first value out of range.
  defs.push_back({"hat", "tall", 6});
  auto out = Expressions::make(c, defs);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().message(), "expression hat/tall names part 6, the composition has 6");
}

TEST(Expressions, SwitchErrorsChangeNothing) {
  Composition c = composed();
  auto set = std::move(Expressions::make(c, mouths)).value();
  ASSERT_TRUE(set.set_active(c.character, "mouth", "smile").ok());
  const std::vector<float> before = alphas(c.character.splats);

  auto r = set.set_active(c.character, "nose", "long");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "no slot named nose");
  // Names are matched exactly, including case.
  r = set.set_active(c.character, "mouth", "Smile");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "the slot mouth has no expression named Smile");

  // A splat list too short for any of the slot's expressions, chosen or not.
  std::vector<Splat> short_list(c.character.splats.begin(), c.character.splats.begin() + 6);
  // Smile needs splats only up to 4 and would fit in the six, but open ends at 7, so the switch is
  // refused before anything is written.
  r = set.switch_to(short_list, "mouth", "smile");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ExpressionError::Kind::SplatRange);
  EXPECT_EQ(r.error().message(), "the character has 6 splats, expression mouth/open needs 7");
  EXPECT_EQ(alphas(short_list), std::vector<float>(before.begin(), before.begin() + 6));
  EXPECT_EQ(alphas(c.character.splats), before);
  // Still the last switch that succeeded; none of the three failures replaced it.
  EXPECT_EQ(set.active("mouth"), "smile");
}

}  // namespace

}  // namespace expression_test
