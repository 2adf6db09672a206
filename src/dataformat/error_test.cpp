/*
 * Pins down the behaviour of ParseError and Result: line shifting, messages, cause chains,
 * diagnostic forms and the choice between Section and SectionAt. Most tests take their samples
 * from all_kinds(), which builds one error per variant, and chain() flattens the causes into a
 * list of messages to compare. Caused supplies a boxed error that has a cause itself, which
 * MessageError lacks.
 */
#include "dataformat/error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataformat/meta.h"

namespace error_test {

namespace {

using datafile::box_error;
using datafile::Error;
using datafile::MessageError;
using datafile::ParseError;

// An error with a cause of its own, to see what Section passes through.
class Caused : public Error {
 public:
  std::string message() const override { return "outer"; }
  // Points into this object, so after a Caused is moved into its box the cause is the box's own
  // member.
  const Error* source() const override { return &inner_; }

 private:
  MessageError inner_{"inner"};
};

// Starts at the cause, so the message of e itself is not in the list.
std::vector<std::string> chain(const Error& e) {
  std::vector<std::string> out;
  for (const Error* s = e.source(); s; s = s->source()) out.push_back(s->message());
  return out;
}

// The index follows the order of ParseError::Kind, with Import for 4. A fresh error is built on
// each call because ParseError can be moved but not copied.
ParseError all_kinds(int i) {
  switch (i) {
    case 0:
      return ParseError::subheader_without_header();
    case 1:
      return ParseError::stray_line("free text");
    case 2:
      return ParseError::section(box_error(MessageError("m")));
    case 3:
      return ParseError::section_at(3, box_error(MessageError("m")));
    default:
      return ParseError::import("lib/a.track", ParseError::section_at(3, box_error(MessageError("m"))));
  }
}

TEST(ParseErrorShifted, OnlySectionAtMoves) {
  const std::pair<std::size_t, std::size_t> cases[] = {{10, 12}, {1, 3}, {100, 102}};
  for (const auto& [offset, want] : cases) {
    EXPECT_EQ(all_kinds(3).shifted(offset).line(), want) << offset;
  }
  for (int i : {0, 1, 2, 4}) {
    // shifted() consumes its object, so the text to compare comes from a second, equal error. The
    // debug form is used because it shows the variant and its fields.
    const std::string before = all_kinds(i).debug();
    EXPECT_EQ(all_kinds(i).shifted(10).debug(), before);
  }
  // An Import around a SectionAt is not reached into.
  const ParseError imp = all_kinds(4).shifted(10);
  EXPECT_EQ(imp.message(), "in import lib/a.track: line 3: m");
}

TEST(ParseErrorDisplay, MessagesAndKinds) {
  // Read by the same index as all_kinds(), so the rows must keep that order.
  const std::pair<ParseError::Kind, std::string> want[] = {
      {ParseError::Kind::SubheaderWithoutHeader, "subheader without an enclosing header"},
      {ParseError::Kind::StrayLine, "line outside any section: free text"},
      {ParseError::Kind::Section, "m"},
      {ParseError::Kind::SectionAt, "line 3: m"},
      {ParseError::Kind::Import, "in import lib/a.track: line 3: m"},
  };
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(all_kinds(i).kind(), want[i].first);
    EXPECT_EQ(all_kinds(i).message(), want[i].second);
  }
}

TEST(ParseErrorDisplay, SectionIsTransparent) {
  const ParseError meta = ParseError::section(
      box_error(datafile::MetaError(datafile::MetaError::Kind::UnknownDirective, "colour")));
  EXPECT_EQ(meta.message(), "unknown meta directive '@colour'");
  EXPECT_TRUE(chain(meta).empty());

  const ParseError caused = ParseError::section(box_error(Caused()));
  EXPECT_EQ(caused.message(), "outer");
  // "outer" is missing from the chain because Section hands on the cause of its boxed error, not
  // the boxed error.
  EXPECT_EQ(chain(caused), (std::vector<std::string>{"inner"}));
}

TEST(ParseErrorDisplay, ImportChainsToTheInnerErrorThenTheEntryError) {
  const ParseError e = all_kinds(4);
  const Error* first = e.source();
  ASSERT_NE(first, nullptr);
  // The cause of an Import is still a ParseError, so a caller can get back its kind and line.
  const auto* inner = dynamic_cast<const ParseError*>(first);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->kind(), ParseError::Kind::SectionAt);
  // Import leads to the SectionAt, whose message includes the line, and that leads to the bare
  // entry error.
  EXPECT_EQ(chain(e), (std::vector<std::string>{"line 3: m", "m"}));
  EXPECT_TRUE(chain(all_kinds(0)).empty());
  EXPECT_TRUE(chain(all_kinds(1)).empty());
}

TEST(ParseErrorDisplay, DiagnosticFormsNameVariantsAndFields) {
  EXPECT_EQ(all_kinds(0).debug(), "SubheaderWithoutHeader");
  EXPECT_EQ(all_kinds(1).debug(), "StrayLine(\"free text\")");
  EXPECT_EQ(all_kinds(2).debug(), "Section(MessageError(\"m\"))");
  EXPECT_EQ(all_kinds(3).debug(), "SectionAt { line: 3, source: MessageError(\"m\") }");
  EXPECT_EQ(all_kinds(4).debug(),
            "Import { path: \"lib/a.track\", source: SectionAt { line: 3, source: MessageError(\"m\") } }");
}

TEST(ParseErrorFromSectionMaybeAt, LineDecidesTheVariant) {
  // Passing a plain error picks the template overload, which boxes it first.
  const ParseError without = ParseError::from_section_maybe_at(MessageError("bad"), std::nullopt);
  EXPECT_EQ(without.kind(), ParseError::Kind::Section);
  EXPECT_EQ(without.message(), "bad");
  const ParseError with = ParseError::from_section_maybe_at(MessageError("bad"), 7);
  EXPECT_EQ(with.kind(), ParseError::Kind::SectionAt);
  EXPECT_EQ(with.message(), "line 7: bad");
  EXPECT_EQ(chain(with), (std::vector<std::string>{"bad"}));
}

TEST(ResultType, HoldsValueOrError) {
  datafile::Result<int> ok = 5;
  // Has to stop the test on failure, since reading the value of an error result throws.
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, 5);
  datafile::Result<int> bad = ParseError::stray_line("x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ParseError::Kind::StrayLine);
  // A default-built Result<void> holds no error and so counts as success.
  datafile::Result<void> done;
  EXPECT_TRUE(done.ok());
  datafile::Result<void> failed = ParseError::subheader_without_header();
  EXPECT_FALSE(failed.ok());
}

}  // namespace

}  // namespace error_test
