/*
 * Checks the text layer beneath the mesh parser: which spellings the number readers accept, how a
 * line splits into tokens, how names gain and lose quotes, and the exact messages of the common
 * argument readers. The number tests call the readers directly, while the tokenizer tests go
 * through a small helper that collects a whole line. Expected strings are compared in full, so a
 * change of wording or of the set of blanks shows up here first.
 */
#include "meshdoc/tokens.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "meshdoc/numbers.h"

namespace mesh::parser {
namespace tokens_test {
namespace {

// Copies the views into owning strings so that the result can be compared with a vector of string
// literals.
std::vector<std::string> all_tokens(std::string_view text) {
  std::vector<std::string_view> views;
  tokenize(text, views);
  return {views.begin(), views.end()};
}

TEST(Numbers, GrammarOfF32) {
  EXPECT_EQ(read_f32("1e3"), 1000.0f);
  EXPECT_EQ(read_f32(".5"), 0.5f);
  EXPECT_EQ(read_f32("1."), 1.0f);
  EXPECT_EQ(read_f32("+2"), 2.0f);
  EXPECT_EQ(read_f32("-inf"), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(read_f32("InFiNiTy"), std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(*read_f32("NaN")));
  EXPECT_TRUE(std::signbit(*read_f32("-0")));
  // The whole text has to be the number: a blank on either side, a trailing letter, a second sign
  // or an exponent without digits refuses it, so callers pass a trimmed token.
  for (const char* bad : {"1,5", "0x10", "", " 1", "1 ", "+", "-", ".", "e5", "1e", "1e+", "1..2", "inff", "nan(1)",
                          "1_000", "--1", "+-1", "١"}) {
    EXPECT_FALSE(read_f32(bad)) << bad;
  }
}

TEST(Numbers, OutOfRangeValuesRoundInsteadOfFailing) {
  // The largest finite float is about 3.4e38, so 1e39 rounds to infinity and still counts as read.
  EXPECT_EQ(read_f32("1e39"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(read_f32("-1e39"), -std::numeric_limits<float>::infinity());
  const auto tiny = read_f32("1e-50");
  ASSERT_TRUE(tiny);
  EXPECT_EQ(*tiny, 0.0f);
  EXPECT_FALSE(std::signbit(*tiny));
  // A value that underflows keeps its sign, giving negative zero here.
  EXPECT_TRUE(std::signbit(*read_f32("-1e-50")));
  // The smallest subnormal float is about 1.4e-45; 1e-45 is more than half of that and so rounds
  // up to it, not down to zero.
  EXPECT_EQ(read_f32("1e-45"), std::numeric_limits<float>::denorm_min());
  EXPECT_EQ(read_f64("1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(read_f64("1e-400"), 0.0);
  EXPECT_EQ(read_f64("0.1"), 0.1);
  EXPECT_EQ(read_f32("0.1"), 0.1f);
}

TEST(Numbers, UnsignedIntegers) {
  EXPECT_EQ(read_u32("+7"), 7u);
  EXPECT_EQ(read_u32("4294967295"), 4294967295u);
  // 4294967296 is one past the 32-bit maximum. Unlike the float reader, the integer reader refuses
  // overflow, and it refuses a minus sign even before zero.
  for (const char* bad : {"-0", "+", "", "1.0", "4294967296", "99999999999999999999", " 1", "1e3"}) {
    EXPECT_FALSE(read_u32(bad)) << bad;
  }
}

TEST(Tokens, QuotesAndBlanks) {
  // The closing quote ends the token by itself, so c starts a new one without a blank.
  EXPECT_EQ(all_tokens("\"a b\"c"), (std::vector<std::string>{"a b", "c"}));
  // A quote in the middle of a token is an ordinary character, and an opening quote without a
  // partner stays in its token.
  EXPECT_EQ(all_tokens("x\"y\" \"open"), (std::vector<std::string>{"x\"y\"", "\"open"}));
  // The no-break space U+00A0 and the ideographic space U+3000 separate like ASCII blanks. The
  // escape takes exactly four hex digits, so the 3 after 00a0 is text.
  EXPECT_EQ(all_tokens("\"v\" 1\t2\u00a03\u3000"), (std::vector<std::string>{"v", "1", "2", "3"}));
  // An empty pair of quotes is a real, empty token and is not skipped.
  EXPECT_EQ(all_tokens("\"\" a"), (std::vector<std::string>{"", "a"}));
  EXPECT_TRUE(all_tokens(" \u2028 ").empty());
  const auto split = names::split_first("  @tag  key value  ");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->first, "@tag");
  EXPECT_EQ(split->second, "key value");
  EXPECT_FALSE(names::split_first("   "));
}

TEST(Tokens, QuotingAndUnquoting) {
  EXPECT_EQ(names::to_string({"arm"}), "arm");
  EXPECT_EQ(names::to_string({"left arm"}), "\"left arm\"");
  // Without the quotes an empty name would vanish when the line is split again.
  EXPECT_EQ(names::to_string({""}), "\"\"");
  EXPECT_EQ(names::to_string({"\"x"}), "\"\"x\"");
  EXPECT_EQ(names::to_string({"a\u00a0b"}), "\"a\u00a0b\"");
  // One byte cannot be both the opening and the closing quote, so it is returned as it is.
  EXPECT_EQ(names::unquote("\""), "\"");
  EXPECT_EQ(names::unquote("\"a"), "\"a");
  EXPECT_EQ(names::unquote("\"\""), "");
  EXPECT_EQ(names::unquote("\"a b\""), "a b");
}

TEST(Tokens, CommonReaderMessages) {
  const std::vector<std::string_view> none, one{"x"}, two{"a", "b"}, num{"2", "3"};
  EXPECT_EQ(parse_name(4, "@group", none).error().message(), "line 4: @group expects a name");
  EXPECT_EQ(parse_name(4, "@group", two).error().message(), "line 4: @group expects a single name");
  EXPECT_EQ(single_float(1, "@clump", none).error().message(), "line 1: expected @clump");
  EXPECT_EQ(single_float(1, "@clump", one).error().message(), "line 1: expected @clump, found `x`");
  // The first token is a valid number here, so the complaint is about the second one.
  EXPECT_EQ(single_float(1, "@clump", num).error().message(), "line 1: @clump has unexpected extra arguments");
  EXPECT_EQ(*single_u32(1, "@seed", std::vector<std::string_view>{"+9"}), 9u);
  // Stage words are matched with their case.
  EXPECT_EQ(parse_stage(2, "Build").error().message(), "line 2: expected a stage (import/build/runtime), found `Build`");
  EXPECT_EQ(*parse_stage(2, "runtime"), evaluator::EvaluationStage::Runtime);
  std::vector<float> f;
  // Reading stops at the first bad token, so z is named and q is not.
  EXPECT_EQ(floats(3, std::vector<std::string_view>{"1", "z", "q"}, f).error().message(),
            "line 3: expected a number, found `z`");
  std::vector<uint32_t> u;
  EXPECT_EQ(integers(3, std::vector<std::string_view>{"1", "-2"}, u).error().message(),
            "line 3: expected an integer, found `-2`");
}

}  // namespace
}  // namespace tokens_test
}  // namespace mesh::parser
