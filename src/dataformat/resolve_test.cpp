/*
 * Tests how a document's imports are loaded and merged, with an in-memory table of texts in place
 * of real files. The resolve helper parses a text and resolves its imports through Files, which
 * notes each request; the tests then compare the merged entries, the order of requests and the
 * error messages. Covered are precedence, cycles, aliases, base paths, refresh, strictness and the
 * nesting limit.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dataformat/document.h"
#include "dataformat/test_entries.h"

namespace resolve_test {

namespace {

using datafile::ParseError;
using datafile::testing::TestDocument;
using Lines = std::vector<std::string>;

// Texts by resolved path; records every request in order.
struct Files {
  std::map<std::string, std::string> texts;
  // Path and refresh flag of each request, in the order they were made.
  std::vector<std::pair<std::string, bool>> asked;

  std::optional<std::string> operator()(const std::string& path, bool refresh) {
    // Recorded before the lookup, so requests for missing files are listed too.
    asked.emplace_back(path, refresh);
    auto it = texts.find(path);
    if (it == texts.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::string> asked_paths() const {
    std::vector<std::string> out;
    for (const auto& a : asked) out.push_back(a.first);
    return out;
  }
};

// Holds the document next to the result, because the tests also look at what was merged before a
// failure.
struct Resolved {
  TestDocument doc;
  datafile::Result<void> result;
};

Resolved resolve(const std::string& text, Files& files, std::optional<std::string> base = std::nullopt,
                 bool refresh = false) {
  auto parsed = TestDocument::parse_with(text, false);
  EXPECT_TRUE(parsed.ok()) << parsed.error().message();
  TestDocument doc = std::move(parsed).value();
  // The tests read files.asked afterwards, so the loader has to call this very object and not a
  // copy of it.
  auto r = doc.resolve_imports_with_strictness(base, refresh, false, files);
  return Resolved{std::move(doc), std::move(r)};
}

std::vector<std::pair<std::string, std::string>> entries(const TestDocument& d) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& i : d.sections.items.items) {
    std::string body;
    for (const auto& l : i.value.lines) body += (body.empty() ? "" : "|") + l;
    out.emplace_back(i.name + "@" + i.origin.value_or("-"), body);
  }
  return out;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

TEST(ResolveImports, OrderAndPrecedence) {
  Files files;
  files.texts = {
      {"one.track", "@import deep.track\n# Items\n## kick\none\n## hat\none\n"},
      {"deep.track", "# Items\n## hat\ndeep\n## tom\ndeep\n## kick\ndeep\n"},
      {"two.track", "# Items\nfrom two\n## tom\ntwo\n## ride\ntwo\n"},
  };
  Resolved res = resolve("@import one.track\n# Imports\ntwo.track\n# Items\nown\n## kick\nown\n", files);
  // References into res, so in tests that assign a new Resolved to res they show the new document
  // and result.
  auto& doc = res.doc;
  auto& r = res.result;
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Own entries first, then the first import, then its imports (depth first), then the next.
  EXPECT_EQ(entries(doc), (Entries{{"kick@-", "own"},
                                   {"hat@one.track", "one"},
                                   {"tom@deep.track", "deep"},
                                   {"ride@two.track", "two"}}));
  // Free lines follow the same order as entries: the document's own first, then those of the
  // imports.
  EXPECT_EQ(doc.sections.items.lines, (Lines{"own", "from two"}));
  EXPECT_EQ(files.asked_paths(), (Lines{"one.track", "deep.track", "two.track"}));
  // Only the sets merge: the imported preambles, Meta and unknown blocks do not.
  EXPECT_EQ(doc.unknown.size(), 1u);
}

TEST(ResolveImports, EachFileOnceAndCyclesEnd) {
  Files files;
  files.texts = {
      {"a.track", "@import b.track\n@import c.track\n# Items\n## a\n"},
      {"b.track", "@import c.track\n@import a.track\n# Items\n## b\n"},
      {"c.track", "@import a.track as Again\n# Items\n## c\n"},
      {"self.track", "@import self.track\n# Items\n## self\n"},
  };
  // a.track pulls in b.track, which pulls in c.track; every import that leads back to one of them
  // is skipped. The second import of a.track is skipped as well, although it has an alias, and the
  // missing file is no error.
  Resolved res = resolve(
      "@import a.track\n@import a.track as A\n@import missing.track\n@import self.track\n# Items\n## own\n", files);
  auto& doc = res.doc;
  auto& r = res.result;
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(files.asked_paths(), (Lines{"a.track", "b.track", "c.track", "missing.track", "self.track"}));
  EXPECT_EQ(entries(doc), (Entries{{"own@-", ""}, {"a@a.track", ""}, {"b@b.track", ""}, {"c@c.track", ""},
                                   {"self@self.track", ""}}));
}

TEST(ResolveImports, TheDocumentItselfIsNotVisited) {
  Files files;
  files.texts = {{"lib.track", "@import main.track\n# Items\n## lib\n"},
                 {"main.track", "@import lib.track\n# Items\n## main\nfrom file\n"}};
  // The resolver does not know that this text is main.track, so lib.track's import loads that file
  // once. Its "main" entry then loses to the document's own, and its import of lib.track is
  // skipped as already loaded.
  Resolved res = resolve("@import lib.track\n# Items\n## main\nown\n", files);
  auto& doc = res.doc;
  auto& r = res.result;
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(entries(doc), (Entries{{"main@-", "own"}, {"lib@lib.track", ""}}));
  EXPECT_EQ(files.asked_paths(), (Lines{"lib.track", "main.track"}));
}

TEST(ResolveImports, ErrorsNameTheFileThatFailed) {
  Files files;
  files.texts = {
      {"lib/good.track", "@import bad.track\n# Items\n## fine\n"},
      {"lib/bad.track", "# Items\n## x\nok\nok\nbad thing\n"},
      {"later.track", "# Items\n## later\n"},
  };
  // The base "lib" turns good.track into lib/good.track, and bad.track is then looked up next to
  // the file that imports it. Nothing of lib/bad.track is merged, not even the entry "x" in front
  // of its bad line.
  Resolved res = resolve("@import good.track\n@import later.track\n# Items\n## own\n", files, "lib");
  auto& doc = res.doc;
  auto& r = res.result;
  ASSERT_FALSE(r.ok());
  // Only the innermost file is named; its fifth line is line 5 of that file.
  EXPECT_EQ(r.error().message(), "in import lib/bad.track: line 5: bad item line 'bad thing'");
  EXPECT_EQ(r.error().kind(), ParseError::Kind::Import);
  // What merged before the failure stays; later imports are not loaded.
  EXPECT_EQ(entries(doc), (Entries{{"own@-", ""}, {"fine@lib/good.track", ""}}));
  EXPECT_EQ(files.asked_paths(), (Lines{"lib/good.track", "lib/bad.track"}));
}

TEST(ResolveImports, PathsAreDisplayedLossily) {
  Files files;
  // The source is asked with the raw bytes, which is why this key is found. Only the message
  // replaces them: one U+FFFD for \xFF and one for the cut-off sequence \xE2\x80.
  files.texts = {{"bad\xFF\xE2\x80.track", "## loose\n"}};
  Resolved res = resolve("@import bad\xFF\xE2\x80.track\n", files);
  ASSERT_FALSE(res.result.ok());
  EXPECT_EQ(res.result.error().message(),
            "in import bad\xEF\xBF\xBD\xEF\xBF\xBD.track: subheader without an enclosing header");
}

TEST(ResolveImports, LineNumbersThroughNestedImports) {
  Files files;
  files.texts = {
      {"a.track", "@import b.track\n"},
      {"b.track", "pre\n\n# Imports\n\nc.track\n# Items\n## e\n\n\nx\nbad 12\n"},
      {"c.track", "# Items\n## never\n"},
  };
  Resolved res = resolve("@import a.track\n", files);
  auto& r = res.result;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "in import b.track: line 11: bad item line 'bad 12'");

  files.texts["b.track"] = "# Imports\nc.track\n\n\nd.track as\n";
  // Here the faulty line stands inside the Imports block, after two blank lines, and is counted
  // from the top of the file as well.
  res = resolve("@import a.track\n", files);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "in import b.track: line 5: 'as' needs an alias after it in import line 'd.track as'");
}

TEST(ResolveImports, AliasQualifiesCollisions) {
  Files files;
  // Only the item "kick" collides. "beat" and "snare" keep their names, but the reference inside
  // "beat" has to follow the rename.
  files.texts = {
      {"kit.track", "# Items\n## kick\nk\n## beat\nref kick\nref snare\n## snare\ns\n# Groups\n## kick\n"},
  };
  // With an alias: the imported kick is A::kick and references inside the import follow.
  Resolved res = resolve("@import kit.track as A\n# Items\n## kick\nown\n## song\nref kick\n", files);
  auto& doc = res.doc;
  auto& r = res.result;
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(entries(doc), (Entries{{"kick@-", "own"},
                                   {"song@-", "ref kick"},
                                   {"A::kick@kit.track", "k"},
                                   {"beat@kit.track", "ref A::kick|ref snare"},
                                   {"snare@kit.track", "s"}}));
  ASSERT_EQ(doc.sections.groups.items.size(), 1u);
  EXPECT_EQ(doc.sections.groups.items[0].name, "A::kick") << "the one map renames across lists";

  // Without: the imported kick is discarded; the references now reach the own kick.
  files.asked.clear();
  // Without an alias the group "kick" keeps its name, as the document has no group of that name to
  // lose to.
  res = resolve("@import kit.track\n# Items\n## kick\nown\n", files);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(entries(doc), (Entries{{"kick@-", "own"}, {"beat@kit.track", "ref kick|ref snare"}, {"snare@kit.track", "s"}}));
  EXPECT_EQ(doc.sections.groups.items[0].name, "kick");
}

TEST(ResolveImports, QualificationSeesEverythingMergedBefore) {
  Files files;
  files.texts = {
      {"x.track", "# Items\n## pad\nx\n"},
      {"y.track", "# Items\n## pad\ny\n"},
      {"z.track", "# Items\n## pad\nz\n"},
  };
  // y collides with x's pad (merged before it), z with the qualified name too: first wins.
  Resolved res = resolve("@import x.track\n@import y.track as L\n@import z.track as L\n", files);
  auto& doc = res.doc;
  auto& r = res.result;
  ASSERT_TRUE(r.ok());
  // The origins tell the three pads apart: x.track's kept the plain name, y.track's the qualified
  // one, and z.track's is gone.
  EXPECT_EQ(entries(doc), (Entries{{"pad@x.track", "x"}, {"L::pad@y.track", "y"}}));
}

TEST(ResolveImports, BasesAndRefresh) {
  Files files;
  files.texts = {
      {"https://x.org/lib/a.track", "@import sub/b.track refresh\n@import std:drums\n"},
      {"https://x.org/lib/sub/b.track", "@import c.track\n"},
  };
  Resolved res = resolve("@import a.track\n", files, "https://x.org/lib/");
  auto& r = res.result;
  ASSERT_TRUE(r.ok());
  // The refresh written on the import of sub/b.track covers that load only, so c.track below it is
  // asked for without refresh. Relative paths follow the importing file, from lib/ to lib/sub/,
  // while "std:drums" is passed on unchanged.
  EXPECT_EQ(files.asked, (std::vector<std::pair<std::string, bool>>{{"https://x.org/lib/a.track", false},
                                                                     {"https://x.org/lib/sub/b.track", true},
                                                                     {"https://x.org/lib/sub/c.track", false},
                                                                     {"std:drums", false}}));
  files.asked.clear();
  res = resolve("@import a.track\n", files, "https://x.org/lib", true);
  ASSERT_TRUE(r.ok());
  for (const auto& a : files.asked) EXPECT_TRUE(a.second) << a.first << ": the caller's refresh reaches every load";
}

TEST(ResolveImports, StrictAppliesToTheDocumentAndItsImports) {
  Files files;
  files.texts = {{"a.track", "free text\n# Items\n"}};
  // The document has no line outside a section, so it passes the strict parse and the error can
  // only come from the import.
  TestDocument doc = std::move(TestDocument::parse_with("@import a.track\n", true)).value();
  auto r = doc.resolve_imports_with_strictness(std::nullopt, false, true, files);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "in import a.track: line outside any section: free text");

  // Parsed loosely, so the stray line gets through at first. The strict resolve then reports it
  // before loading anything, and without an import prefix, since the line is the document's own.
  TestDocument loose = std::move(TestDocument::parse_with("stray\n@import a.track\n", false)).value();
  r = loose.resolve_imports_with_strictness(std::nullopt, false, true, files);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "line outside any section: stray");
  // The one request is left over from the first half of the test, which used the same Files.
  EXPECT_TRUE(files.asked.size() == 1u) << "nothing more is loaded";
}

TEST(ResolveImports, SelfImportThroughGrowingPathsEnds) {
  // A source that looks up only the last path component: "sub/loop.track",
  // "sub/sub/loop.track", ... are all the same text and never repeat a key.
  int calls = 0;
  // Every path of the growing chain ends in "loop.track", so the source never runs out of answers
  // and only the depth limit ends the recursion.
  auto by_name = [&](const std::string& path, bool) -> std::optional<std::string> {
    ++calls;
    if (path.ends_with("loop.track")) return std::string("@import sub/loop.track\n# Items\n## loop\n");
    return std::nullopt;
  };
  TestDocument doc = std::move(TestDocument::parse_with("@import loop.track\n", false)).value();
  auto r = doc.resolve_imports_with_strictness(std::nullopt, false, false, by_name);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message().ends_with(": imports nest deeper than 64 levels")) << r.error().message();
  // A change of the nesting limit has to be followed here and in the message above.
  EXPECT_EQ(calls, 65);
  // Every level brings an entry named "loop"; the first one merged stays and the later ones are
  // discarded.
  EXPECT_EQ(doc.sections.items.items.size(), 1u);
}

}  // namespace

}  // namespace resolve_test
