/*
 * Checks that reading and writing documents settle after one write. Each sample is parsed and
 * written, and that written text must parse again and be written back byte for byte. A raw sample
 * is not compared with its output, since writing may normalise it; a second, fixed text already in
 * written form must come back exactly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataformat/document.h"
#include "dataformat/test_entries.h"

namespace roundtrip_test {

namespace {

using datafile::testing::sample_documents;
using datafile::testing::TestDocument;

TEST(RoundTrip, WrittenDocumentsReadBackEqualAndRewriteTheSameBytes) {
  for (const std::string& text : sample_documents()) {
    auto first = TestDocument::parse_with(text, false);
    // A fatal check, because the value is used next; it also ends the test, so later samples are
    // not tried.
    ASSERT_TRUE(first.ok()) << testing::PrintToString(text) << ": " << first.error().message();
    const std::string written = first->serialize();

    auto second = TestDocument::parse_with(written, false);
    ASSERT_TRUE(second.ok()) << testing::PrintToString(written) << ": " << second.error().message();
    EXPECT_EQ(second->serialize(), written) << testing::PrintToString(text);

    auto third = TestDocument::parse_with(second->serialize(), false);
    ASSERT_TRUE(third.ok());
    EXPECT_TRUE(*third == *second) << testing::PrintToString(written);

    // Beyond the writer's normalisation (preamble blank before the first header, Imports
    // blocks moved first), the content is what the first parse read.
    EXPECT_TRUE(second->sections == first->sections) << testing::PrintToString(text);
    EXPECT_EQ(second->meta, first->meta) << testing::PrintToString(text);
  }
}

TEST(RoundTrip, NormalisedTextIsAFixedPoint) {
  // Blocks and blank lines stand where the writer puts them, so one pass must reproduce the text.
  const std::string text =
      "@import a.track\n"
      "\n# Meta\n\ntitle T\nauthor A\n\n## Description\n\nd\n\n## Tags\n\nt\n"
      "\n# Imports\n\nb.track as B\n"
      "\n# Items\n\nfree\n\n## a\nx\n\n## b\n"
      "\n# Groups\n\n## g\n  k v\n"
      "\n# Trees\n\n## t\nroot\n\n### c\nleaf\n"
      "\n# Other\n\nbody\n\n## e\ne1\n\n### f\n";
  auto doc = TestDocument::parse_with(text, false);
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  EXPECT_EQ(doc->serialize(), text);
}

}  // namespace

}  // namespace roundtrip_test
