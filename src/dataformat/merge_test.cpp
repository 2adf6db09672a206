// Merging and qualification through name indexes give what scanning the lists gives.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dataformat/document.h"
#include "dataformat/section.h"
#include "dataformat/test_entries.h"

namespace merge_test {

namespace {

using datafile::Named;
using datafile::RenameMap;
using datafile::SectionList;
using datafile::testing::TestDocument;
using datafile::testing::TestSections;

// The reference: every incoming name looked for by scanning the other list.
template <class T>
void scan_collisions(const SectionList<T>& imported, const SectionList<T>& target, const std::string& alias,
                     RenameMap& map) {
  // A name found in the other list goes into the shared map once, however often the import repeats
  // it: the new name depends only on alias and old name, so a second insert_or_assign writes the
  // same value.
  for (const Named<T>& item : imported.items) {
    for (const Named<T>& theirs : target.items) {
      if (theirs.name == item.name) {
        // With alias "A", "kick" maps to "A::kick". One hit is enough, so the inner scan stops
        // here.
        map.insert_or_assign(item.name, alias + "::" + item.name);
        break;
      }
    }
  }
}

// First wins by rescanning the growing target for each incoming entry. An entry added a moment ago
// is therefore found too: of two "hat" entries in one import the first is added and the second
// meets it as already present.
template <class T>
void scan_merge(SectionList<T>& target, SectionList<T>&& imported) {
  // Free lines are appended before any entry is looked at, so they arrive even when every entry of
  // the import is discarded.
  target.lines.append(imported.lines);
  for (Named<T>& incoming : imported.items) {
    // Looked up anew for each incoming entry, because push_back may move the items and leave an
    // older pointer dangling.
    Named<T>* present = nullptr;
    for (Named<T>& item : target.items) {
      if (item.name == incoming.name) {
        present = &item;
        break;
      }
    }
    if (!present) {
      target.items.push_back(std::move(incoming));
    } else if (datafile::section_hooks::merge_onto(std::as_const(present->value), incoming.value)) {
      // The hook sees the present value as const and may rework the incoming one. When it returns
      // true, the incoming value takes the place of the present one, while the entry keeps its
      // name and position; on false the incoming value is dropped.
      present->value = std::move(incoming.value);
    }
  }
}

// All four lists are scanned before the first rename, since they share one map: a mark "bass" that
// collides also renames an item "bass" and the references to it. Without an alias nothing is
// renamed and colliding entries go straight to the merge.
void scan_import(TestSections& target, TestSections&& imported, const std::optional<std::string>& alias) {
  if (alias) {
    RenameMap map;
    scan_collisions(imported.items, target.items, *alias, map);
    scan_collisions(imported.groups, target.groups, *alias, map);
    scan_collisions(imported.trees, target.trees, *alias, map);
    scan_collisions(imported.marks, target.marks, *alias, map);
    imported.items.apply_renames(map);
    imported.groups.apply_renames(map);
    imported.trees.apply_renames(map);
    imported.marks.apply_renames(map);
  }
  // The merge compares the names after renaming, so a qualified name can still lose, as when two
  // imports both bring "A::k".
  scan_merge(target.items, std::move(imported.items));
  scan_merge(target.groups, std::move(imported.groups));
  scan_merge(target.trees, std::move(imported.trees));
  scan_merge(target.marks, std::move(imported.marks));
}

// EXPECT rather than ASSERT, because ASSERT cannot return from a function with a result. A failed
// parse is reported with its text and the test goes on with an empty document.
TestDocument parse(const std::string& text) {
  auto doc = TestDocument::parse_with(text, false);
  EXPECT_TRUE(doc.ok()) << text;
  return doc.ok() ? std::move(*doc) : TestDocument{};
}

// No alias means the import is merged without qualifying its names.
struct Imported {
  std::string text;
  std::optional<std::string> alias;
};

struct Case {
  const char* what;
  std::string target;
  std::vector<Imported> imports;
};

// In the case with alias "B", import 1 turns its "y" into "B::y" because import 0 brought a "y".
// Import 2 then collides on both of its names, so "z" becomes "B::z" and its "B::y" becomes
// "B::B::y".
std::vector<Case> cases() {
  return {
      {"first definition wins, in the target and within one import",
       "# Items\n## kick\nk\n## snare\ns\n",
       {{"# Items\nfree\n## kick\nother\n## hat\nh1\n## hat\nh2\n", std::nullopt},
        {"# Items\n## hat\nh3\n## tom\nt\n", std::nullopt}}},
      {"all entries discarded: the free lines still come",
       "# Items\n## a\n",
       {{"# Items\nmore\n## a\nz\n", std::nullopt}, {"# Items\n", std::nullopt}}},
      {"an alias qualifies colliding names in every list, references follow",
       "# Items\n## kick\nref kick\n# Marks\n## bass\n",
       {{"# Items\n## kick\nref kick\nref snare\n## bass\nref bass\n## snare\n# Marks\n## bass\n## kick\n", "A"}}},
      {"a qualification is decided against everything merged before it",
       "# Items\n## x\n",
       {{"# Items\n## y\nref x\n## x\n", std::nullopt},
        {"# Items\n## y\nref y\n## z\n", "B"},
        {"# Items\n## z\n## B::y\nmine\n", "B"}}},
      {"the same alias twice: the second qualified name loses to the first",
       "# Items\n## k\n",
       {{"# Items\n## k\nfirst\n", "A"}, {"# Items\n## k\nsecond\n", "A"}}},
      {"no shared names: nothing is renamed",
       "# Items\n## a\nref b\n",
       {{"# Items\n## b\nref a\n", "Q"}}},
      {"the merge hook lays the first group over later ones",
       "# Groups\n## scene\na mine\nnew n\n## empty\n",
       {{"# Groups\n## scene\na theirs\nb theirs\n## empty\nx 1\n## fresh\nf 1\n", std::nullopt},
        {"# Groups\n## scene\nc late\n## fresh\nf 2\ng 2\n", "G"}}},
      {"into an empty target, names repeated across imports",
       "",
       {{"# Items\n## a\n1\n## a\n2\n## b\n# Trees\n## t\n### c\n", std::nullopt},
        {"# Items\n## b\n3\n## a\n# Trees\n## t\nlater\n", "T"},
        {"# Marks\n## a\n## a\n", "M"}}},
      {"empty names collide like any other", "# Items\n## \nown\n", {{"# Items\n## \ntheirs\nref \n", "E"}}},
  };
}

// Each import read, tagged with its origin, qualified and merged: by the scans, by the
// set operations with a fresh index each time, and with one index for the whole run.
TEST(MergeByIndex, SameResultAsScanningTheLists) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    TestSections scanned = parse(c.target).sections;
    TestSections fresh = parse(c.target).sections;
    TestSections indexed = parse(c.target).sections;
    // Made once, before the first import. Entries added by one import have to be found through it
    // by the next, such as "hat" in the first case.
    const auto index = indexed.make_index();
    for (std::size_t k = 0; k < c.imports.size(); ++k) {
      const Imported& import = c.imports[k];
      const std::string origin = "i" + std::to_string(k);
      // Each way of merging consumes its argument, so the import is parsed once for each of the
      // three.
      TestSections a = parse(import.text).sections;
      TestSections b = parse(import.text).sections;
      TestSections d = parse(import.text).sections;
      a.set_origin(origin);
      b.set_origin(origin);
      d.set_origin(origin);
      scan_import(scanned, std::move(a), import.alias);
      // Qualification has to come before the merge and look at the target as the earlier imports
      // left it.
      if (import.alias) b.qualify_collisions(fresh, *import.alias);
      fresh.merge_first_wins(std::move(b));
      if (import.alias) d.qualify_collisions(indexed, *index, *import.alias);
      indexed.merge_first_wins(std::move(d), *index);
    }
    EXPECT_TRUE(fresh == scanned);
    EXPECT_TRUE(indexed == scanned);
    std::string want;
    std::string got;
    scanned.serialize(want);
    indexed.serialize(got);
    EXPECT_EQ(got, want);
  }
}

// The loader keeps one index over a resolution: the result is the reference's, the
// document's own entries first, then the imports in order.
TEST(MergeByIndex, ResolvedImportsMatchTheScans) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    std::string head = "# Imports\n";
    std::map<std::string, std::string> files;
    TestSections scanned = parse(c.target).sections;
    for (std::size_t k = 0; k < c.imports.size(); ++k) {
      // The path also serves as the origin, because the loader tags imported entries with the path
      // they were loaded from.
      const std::string path = "i" + std::to_string(k) + ".track";
      // An import with alias "A" becomes the line "i0.track as A" under the "# Imports" header.
      head += path + (c.imports[k].alias ? " as " + *c.imports[k].alias : std::string()) + "\n";
      files[path] = c.imports[k].text;
      TestSections imported = parse(c.imports[k].text).sections;
      imported.set_origin(path);
      scan_import(scanned, std::move(imported), c.imports[k].alias);
    }
    TestDocument doc = parse(head + c.target);
    const auto source = [&](const std::string& path, bool) -> std::optional<std::string> {
      const auto it = files.find(path);
      if (it == files.end()) return std::nullopt;
      return it->second;
    };
    // No base, no refresh and not strict, so the source is asked for exactly the paths written in
    // the head.
    ASSERT_TRUE(doc.resolve_imports_with_strictness(std::nullopt, false, false, source).ok());
    EXPECT_TRUE(doc.sections == scanned);
  }
}

// An index made of another set is not trusted: the merge still finds the names.
TEST(MergeByIndex, AnotherSetsIndexIsNotUsed) {
  TestSections target = parse("# Items\n## a\nmine\n").sections;
  const TestSections other = parse("# Items\n## b\n").sections;
  // This index knows only "b", while the target holds only "a". Relying on it would miss the
  // collision on "a" and see one on "b".
  const auto wrong = other.make_index();
  TestSections imported = parse("# Items\n## a\ntheirs\n## b\n").sections;
  imported.qualify_collisions(target, *wrong, "A");
  target.merge_first_wins(std::move(imported), *wrong);
  // Fatal on a mismatch, since the lines below index three entries.
  ASSERT_EQ(target.items.items.size(), 3u);
  EXPECT_EQ(target.items.items[0].value.lines, (std::vector<std::string>{"mine"}));
  EXPECT_EQ(target.items.items[1].name, "A::a");
  EXPECT_EQ(target.items.items[2].name, "b");
}

}  // namespace

}  // namespace merge_test
