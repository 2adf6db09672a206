/*
 * Tests the typed entry lists and the set that groups them, on small hand-built inputs. Reading
 * starts from block instances, while most lookup, write, merge and rename cases assign the items
 * directly, so they need no document text. The last tests work on a whole set, where a block is
 * claimed by section name, a failed claim must change nothing, and one rename map serves all the
 * lists.
 */
#include "dataformat/section.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataformat/test_entries.h"

namespace section_test {

namespace {

using datafile::Instance;
using datafile::Named;
using datafile::RenameMap;
using datafile::SectionList;
using datafile::testing::Group;
using datafile::testing::Item;
using datafile::testing::Mark;
using datafile::testing::TestSections;
using datafile::testing::Tree;
using Lines = std::vector<std::string>;

// Without an origin the entry counts as the document's own, and set_origin fills in only such
// entries.
Named<Item> item(std::string name, Lines lines, std::optional<std::string> origin = std::nullopt) {
  return Named<Item>{std::move(name), Item{std::move(lines)}, std::move(origin)};
}

// Keeps order and repeats, so comparing the result also checks where merged entries land.
std::vector<std::string> names(const SectionList<Item>& list) {
  std::vector<std::string> out;
  for (const auto& i : list.items) out.push_back(i.name);
  return out;
}

TEST(SectionListRead, FromBlocksShiftsEntryErrors) {
  // Body line 3 of an entry whose first body line is file line 10 is file line 12.
  const std::vector<Instance> entries = {{"ok", {"x"}, {}, 2}, {"broken", {"a", "b", "bad one"}, {}, 10}};
  // The first entry parses, but the error of the second is returned alone and the partly built
  // list is dropped.
  auto r = SectionList<Item>::from_blocks(entries);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().line(), 12u);
  EXPECT_EQ(r.error().message(), "line 12: bad item line 'bad one'");

  // An error without a line passes through unchanged.
  r = SectionList<Item>::from_blocks(std::vector<Instance>{{"e", {"fail"}, {}, 10}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), datafile::ParseError::Kind::Section);
  EXPECT_EQ(r.error().message(), "item failed");
}

TEST(SectionListRead, NestedEntriesAreIgnoredUnlessTheTypeReadsThem) {
  const std::vector<Instance> entries = {{"t", {"x"}, {Instance{"child", {"c"}, {}, 5}}, 3}};
  auto items = SectionList<Item>::from_blocks(entries);
  ASSERT_TRUE(items.ok());
  // The default parse_nested hands only the body lines to parse, so the child leaves no trace.
  EXPECT_EQ(items->items[0].value.lines, (Lines{"x"}));
  // from_blocks does not see the section's free lines; a set appends them itself once the entries
  // have parsed.
  EXPECT_TRUE(items->lines.empty());

  auto trees = SectionList<Tree>::from_blocks(entries);
  ASSERT_TRUE(trees.ok());
  EXPECT_EQ(trees->items[0].value.children.size(), 1u);

  // An overriding parse_nested reports absolute lines itself; they are not shifted again.
  const std::vector<Instance> bad = {{"t", {}, {Instance{"child", {"ok", "bad"}, {}, 40}}, 38}};
  auto err = SectionList<Tree>::from_blocks(bad);
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().line(), 41u);
}

TEST(SectionListLookups, FirstMatchAndOrigins) {
  SectionList<Item> list;
  // Names that differ only in case are separate entries. The repeated "kick" stays in the list,
  // but get stops at the first one.
  list.items = {item("kick", {"1"}), item("Kick", {"2"}), item("kick", {"3"}), item("", {"4"})};
  ASSERT_NE(list.get("kick"), nullptr);
  EXPECT_EQ(list.get("kick")->lines, (Lines{"1"}));
  EXPECT_EQ(list.get("Kick")->lines, (Lines{"2"}));
  EXPECT_EQ(list.get("")->lines, (Lines{"4"}));
  EXPECT_EQ(list.get("kic"), nullptr);

  list.items[1].origin = "earlier.track";
  list.set_origin("a.track");
  // The first call has left no entry without an origin, so this one changes nothing. Entries that
  // arrive through several levels of import thus keep the path they were given first.
  list.set_origin("b.track");
  EXPECT_EQ(list.items[0].origin, "a.track");
  EXPECT_EQ(list.items[1].origin, "earlier.track");
  EXPECT_EQ(list.items[3].origin, "a.track");
}

TEST(SectionListWrite, Layout) {
  std::string out;
  SectionList<Item>{}.serialize(out);
  EXPECT_EQ(out, "") << "an empty list leaves no trace";

  SectionList<Item> free_only;
  free_only.lines = {"text"};
  free_only.serialize(out);
  EXPECT_EQ(out, "# Items\n\ntext\n");

  SectionList<Item> list;
  list.lines = {"one", "two"};
  list.items = {item("left", {"l"}), item("right", {"r"})};
  // Text already in the buffer gets a blank line before the header; the empty buffer above got
  // none.
  out = "before\n";
  list.serialize(out);
  EXPECT_EQ(out, "before\n\n# Items\n\none\ntwo\n\n## left\nl\n\n## right\nr\n");

  list.lines.clear();
  list.items = {item("", {}), item("x", {"y"})};
  // serialize appends to the buffer, so it must be emptied between cases.
  out.clear();
  list.serialize(out);
  EXPECT_EQ(out, "# Items\n\n## \n\n## x\ny\n");

  SectionList<Mark> marks;
  marks.items = {Named<Mark>{"a", {}, {}}, Named<Mark>{"b", {}, {}}};
  out.clear();
  marks.serialize(out);
  // Entries without body lines are still set apart, because the blank line comes from the next
  // header and not from the end of a body.
  EXPECT_EQ(out, "# Marks\n\n## a\n\n## b\n");
}

TEST(SectionListMerge, FirstDefinitionWins) {
  SectionList<Item> mine;
  mine.lines = {"mine"};
  mine.items = {item("kick", {"k"}), item("snare", {"s"})};
  SectionList<Item> theirs;
  theirs.lines = {"theirs"};
  theirs.items = {item("kick", {"other"}, "lib"), item("hat", {"h1"}, "lib"), item("hat", {"h2"}, "lib")};
  // The name index grows during the merge. The first "hat" is appended at position 2 and indexed
  // at once, so the second "hat" finds it there and is dropped like "kick".
  mine.merge_first_wins(std::move(theirs));
  EXPECT_EQ(mine.lines, (Lines{"mine", "theirs"}));
  EXPECT_EQ(names(mine), (Lines{"kick", "snare", "hat"}));
  EXPECT_EQ(mine.get("kick")->lines, (Lines{"k"}));
  EXPECT_EQ(mine.get("hat")->lines, (Lines{"h1"})) << "a repeated incoming name: its first wins too";
  EXPECT_EQ(mine.items[2].origin, "lib");

  // All entries discarded: the free lines still come in.
  SectionList<Item> dup;
  dup.lines = {"more"};
  dup.items = {item("kick", {"z"})};
  mine.merge_first_wins(std::move(dup));
  EXPECT_EQ(mine.lines, (Lines{"mine", "theirs", "more"}));
  EXPECT_EQ(mine.items.size(), 3u);
}

TEST(SectionListMerge, MergeHook) {
  using Members = std::vector<std::pair<std::string, std::string>>;
  SectionList<Group> mine;
  mine.items = {Named<Group>{"scene", Group{{{"a", "mine"}, {"new", "n"}}}, std::nullopt},
                Named<Group>{"empty", Group{}, std::nullopt}};
  SectionList<Group> theirs;
  theirs.items = {Named<Group>{"scene", Group{{{"a", "theirs"}, {"b", "theirs"}}}, "lib"},
                  Named<Group>{"empty", Group{{{"x", "1"}}}, "lib"}};
  mine.merge_first_wins(std::move(theirs));
  // Both incoming names are already present, so nothing is appended, whether the hook accepts or
  // declines.
  ASSERT_EQ(mine.items.size(), 2u);
  // The imported scene's members with the own ones laid over them; name and origin stay.
  EXPECT_EQ(mine.items[0].value.members, (Members{{"a", "mine"}, {"b", "theirs"}, {"new", "n"}}));
  EXPECT_EQ(mine.items[0].origin, std::nullopt);
  EXPECT_TRUE(mine.items[1].value.members.empty()) << "the hook declines: the first stays";
}

TEST(SectionListRename, CollisionsAndRenames) {
  SectionList<Item> imported;
  imported.items = {item("kick", {"ref kick", "ref snare"}), item("hat", {"ref kick"}), item("kick", {})};
  SectionList<Item> target;
  target.items = {item("kick", {}), item("tom", {})};
  // Only names found in both lists enter the map, so "hat" and "tom" stay out. The repeated "kick"
  // writes the same pair twice and leaves one.
  const RenameMap map = imported.collisions(target, "A");
  EXPECT_EQ(map, (RenameMap{{"kick", "A::kick"}}));
  imported.apply_renames(map);
  // Renaming goes by name and not by position, so both "kick" entries change.
  EXPECT_EQ(names(imported), (Lines{"A::kick", "hat", "A::kick"}));
  EXPECT_EQ(imported.items[0].value.lines, (Lines{"ref A::kick", "ref snare"}));
  // "hat" keeps its own name, yet its reference must follow the renamed entry or it would point to
  // the target's "kick".
  EXPECT_EQ(imported.items[1].value.lines, (Lines{"ref A::kick"}));

  // An empty map touches nothing, not even references.
  SectionList<Item> untouched;
  untouched.items = {item("x", {"ref kick"})};
  untouched.apply_renames({});
  EXPECT_EQ(untouched.items[0].value.lines, (Lines{"ref kick"}));
}

TEST(SectionSetOps, ClaimsByExactName) {
  TestSections set;
  const std::vector<Instance> entries = {{"a", {"1"}, {}, 5}};
  // An unknown section name is not an error: the call succeeds with false, so the caller can tell
  // it from an entry that failed to parse.
  auto r = set.try_parse_into("items", {}, entries, 4);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);
  EXPECT_TRUE(set.items.items.empty());

  const Lines free = {"free"};
  r = set.try_parse_into("Items", free, entries, 4);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r);
  // A second block of the same section adds to the list and does not replace it.
  r = set.try_parse_into("Items", Lines{"again"}, std::vector<Instance>{{"b", {"2"}, {}, 9}}, 8);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(set.items.lines, (Lines{"free", "again"}));
  EXPECT_EQ(names(set.items), (Lines{"a", "b"}));

  // An entry error leaves the set unchanged.
  const TestSections before = set;
  r = set.try_parse_into("Items", Lines{"x"}, std::vector<Instance>{{"c", {"3"}, {}, 9}, {"d", {"bad"}, {}, 11}}, 8);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().line(), 11u);
  EXPECT_TRUE(set == before);
}

TEST(SectionSetOps, QualifyWithOneMapAcrossLists) {
  // The imported item "bass" collides; its group "bass" does not, yet is renamed too, and
  // references follow the same map.
  TestSections target;
  target.items.items = {item("bass", {})};
  TestSections imported;
  imported.items.items = {item("bass", {"ref bass"}), item("lead", {"ref bass", "ref lead"})};
  imported.groups.items = {Named<Group>{"bass", Group{}, std::nullopt}};
  // The map is filled from all lists before the first rename. Going list by list would leave
  // references in earlier lists unchanged when the name collides only in a later one.
  imported.qualify_collisions(target, "A");
  EXPECT_EQ(names(imported.items), (Lines{"A::bass", "lead"}));
  EXPECT_EQ(imported.items.items[1].value.lines, (Lines{"ref A::bass", "ref lead"}));
  EXPECT_EQ(imported.groups.items[0].name, "A::bass");
  EXPECT_EQ(target.items.items[0].name, "bass") << "the target is only read";

  // No shared names: nothing changes.
  TestSections plain;
  plain.items.items = {item("lead", {"ref bass"})};
  TestSections other;
  other.items.items = {item("pad", {})};
  // The map stays empty, so the renaming step returns before it looks at any reference.
  plain.qualify_collisions(other, "A");
  EXPECT_EQ(plain.items.items[0].value.lines, (Lines{"ref bass"}));
}

TEST(SectionSetOps, MakeEmptyAndMerge) {
  TestSections set;
  set.items.items = {item("a", {})};
  std::unique_ptr<datafile::Sections> fresh = set.make_empty();
  // The cast checks that the new set has the same type, which merging relies on: a set of another
  // type would be ignored without an error.
  auto* typed = dynamic_cast<TestSections*>(fresh.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_TRUE(typed->items.items.empty());
  typed->items.items = {item("a", {"x"}), item("b", {})};
  // Stamped before the merge, so that "b" carries its origin along when it is moved. "a" is
  // already defined in the receiving set and stays without one.
  typed->set_origin("lib");
  set.merge_first_wins(std::move(*fresh));
  EXPECT_EQ(names(set.items), (Lines{"a", "b"}));
  EXPECT_EQ(set.items.items[0].origin, std::nullopt);
  EXPECT_EQ(set.items.items[1].origin, "lib");
}

}  // namespace

}  // namespace section_test
