/*
 * Tests the rider form through its public members, from key building over request checks and
 * status lines to drops, typing and labels. Most cases set the row strings directly, which skips
 * the typing limits, and then read what the form derives from them. Tables pair inputs with exact
 * results, and the input is often streamed into the failure message. Non-ASCII text is largely
 * written as byte escapes, so byte counts and character counts can be told apart.
 */
#include "app/rider_form.h"

#include "common/utf8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace app {
namespace rider_form_test {
namespace {

namespace fs = std::filesystem;

// UTF-8 text as a path, the way the shell builds one from a dropped file.
fs::path u8(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

// Goes through u8string so that the comparison is made on UTF-8 bytes whatever the path's native
// encoding.
std::string text_of(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// A key is safe as a file name when it holds only a-z, 0-9, "_" and "-".
bool safe_key(const std::string& key) {
  for (char c : key) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return key.find("..") == std::string::npos;
}

// Rows start empty and the status idle; only the focus is set, since typing does nothing without
// it.
RiderForm focused_on(uint8_t row) {
  RiderForm form;
  form.focus = row;
  return form;
}

TEST(RiderFormKeys, Table) {
  struct Case {
    std::string_view input;
    std::string_view key;
  };
  // Hyphens at the ends go whether typed or substituted: two euro signs become "--" and then
  // nothing, while the inner run of "a--b" stays.
  const std::vector<Case> sanitized = {
      {"My Rider!", "my-rider"}, {"--A_b--", "a_b"}, {"\xC3\x96tzi", "tzi"},
      {"a  b", "a--b"},          {"!!!", ""},        {"", ""},
      {"R2-D2", "r2-d2"},        {"-x-", "x"},       {"\xE2\x82\xAC\xE2\x82\xAC", ""},
  };
  for (const Case& c : sanitized) {
    EXPECT_EQ(rider_form::sanitize_key(c.input), c.key) << c.input;
  }
  // The stem rules of std::filesystem matter here. The dot of ".hidden" starts the name and no
  // extension, so the stem is ".hidden" and the key "hidden". The stem of ".." is "..", which
  // sanitizes to nothing and falls back to "rider".
  const std::vector<Case> stems = {
      {"/home/me/Photos/Mia.Final.JPG", "mia-final"},
      {"C:/Users/me/???.png", "rider"},
      {"portrait.png", "portrait"},
      {"Hero.vsplat", "hero"},
      {"", "rider"},
      {"/", "rider"},
      {"..", "rider"},
      {"dir/.hidden", "hidden"},
      {"no_extension", "no_extension"},
  };
  for (const Case& c : stems) {
    EXPECT_EQ(rider_form::stem_key(u8(c.input)), c.key) << c.input;
  }
}

TEST(RiderFormKeys, OneNonAsciiCharacterGivesOneHyphen) {
  // "Ö" is two bytes but one character, so the inner run keeps one hyphen per character.
  EXPECT_EQ(rider_form::sanitize_key("a\xC3\x96" "b"), "a-b");
  // Seven bytes but two characters, so two hyphens. The literal is split before "b" because a hex
  // escape would otherwise take that letter in as another digit.
  EXPECT_EQ(rider_form::sanitize_key("a\xF0\x9F\x98\x80\xE2\x82\xAC" "b"), "a--b");
  // Invalid bytes count as characters too.
  EXPECT_EQ(rider_form::sanitize_key("a\xFF" "b"), "a-b");
}

// Keys become file names, so no input may produce a separator, NUL or "..".
TEST(RiderFormKeys, NeverUnsafeAsFileName) {
  // The NUL case needs its length given, or the string would end at "a". C0 AF and E0 80 AF are
  // overlong spellings of "/", and EF BC 8F is the fullwidth solidus; none may turn into a real
  // separator. Percent escapes are not decoded, only their "%" is replaced.
  const std::vector<std::string> hostile = {
      "../../etc/passwd", "..\\..\\windows\\system32", std::string("a\0b", 3),
      "a/b",              "a\\b",                      "..",
      "...",              ". .",                       "C:\\x",
      "a..b",             "\xC0\xAF",                  "\xE0\x80\xAF",
      "%2e%2e%2f",        "\xEF\xBC\x8F",              "con.txt",
  };
  for (const std::string& text : hostile) {
    const std::string key = rider_form::sanitize_key(text);
    EXPECT_TRUE(safe_key(key)) << key;
    // Unlike the bare sanitizer, stem_key has a fallback, so here emptiness is a failure too.
    const std::string stem = rider_form::stem_key(u8(text));
    EXPECT_TRUE(safe_key(stem) && !stem.empty()) << stem;

    // Sends the same text through the form, which adds trimming and the conversion to a path. With
    // name and picture alike, generate_key also runs its fallback whenever the name sanitizes to
    // nothing.
    RiderForm form;
    form.file = text;
    form.picture = text;
    form.name = text;
    EXPECT_TRUE(safe_key(form.import_key()) && !form.import_key().empty());
    EXPECT_TRUE(safe_key(form.generate_key()) && !form.generate_key().empty());
  }
  // Every single character, in every scalar value, maps to at most one safe byte.
  std::string one;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not scalar values and have no valid UTF-8 form.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    one.clear();
    // Encodes by hand, so the check does not lean on the encoder that the form itself uses. U+20AC
    // takes the three-byte branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
    if (c < 0x80) {
      one += static_cast<char>(c);
    } else if (c < 0x800) {
      one += static_cast<char>(0xC0 | (c >> 6));
      one += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      one += static_cast<char>(0xE0 | (c >> 12));
      one += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      one += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      one += static_cast<char>(0xF0 | (c >> 18));
      one += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      one += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      one += static_cast<char>(0x80 | (c & 0x3F));
    }
    // The "x" on both sides keeps a substituted hyphen from being trimmed, so a size of 3 proves
    // that the character gave exactly one byte.
    const std::string key = rider_form::sanitize_key("x" + one + "x");
    // ASSERT stops at the first bad character instead of reporting up to a million of them; the
    // cast prints its number.
    ASSERT_EQ(key.size(), 3u) << static_cast<uint32_t>(c);
    ASSERT_TRUE(safe_key(key)) << static_cast<uint32_t>(c);
  }
}

TEST(RiderFormKeys, GenerateKeyFromNameOrPicture) {
  RiderForm form;
  // The outer white space is trimmed and the inner space becomes the hyphen.
  form.name = "  Zed 2 \t";
  form.picture = "/tmp/portrait.png";
  EXPECT_EQ(form.generate_key(), "zed-2");

  form.name = "";
  EXPECT_EQ(form.generate_key(), "portrait");
  form.name = " !!! ";  // sanitizes to nothing
  EXPECT_EQ(form.generate_key(), "portrait");
  // A blank picture trims to an empty path with an empty stem, which leaves the last fallback.
  form.picture = "  ";
  EXPECT_EQ(form.generate_key(), "rider");
}

TEST(RiderFormKeys, ImportAndImagePathsAreTrimmed) {
  RiderForm form;
  form.file = " \t/data/My Hero.VSPLAT\n";
  // U+3000 is white space of three bytes, so trimming has to work on decoded characters. The space
  // inside "Me Too" must stay.
  form.picture = "\u3000/data/Me Too.png ";
  EXPECT_EQ(form.import_path(), fs::path("/data/My Hero.VSPLAT"));
  EXPECT_EQ(form.import_key(), "my-hero");
  EXPECT_EQ(form.image_path(), fs::path("/data/Me Too.png"));
  // Non-ASCII paths survive the trip from text to path.
  form.file = " /data/\xC3\x96tzi.vsplat ";
  EXPECT_EQ(text_of(form.import_path()), "/data/\xC3\x96tzi.vsplat");
  EXPECT_EQ(form.import_key(), "tzi");
}

TEST(RiderFormRequests, NeedTextAndNoRunningRequest) {
  RiderForm form;
  EXPECT_FALSE(form.can_import());
  EXPECT_FALSE(form.can_generate());
  form.file = " \t ";
  // An em space: a row that only looks empty must not allow a request either.
  form.picture = "\u2003";
  EXPECT_FALSE(form.can_import());
  EXPECT_FALSE(form.can_generate());

  form.file = "a.vsplat";
  form.picture = "b.png";
  EXPECT_TRUE(form.can_import());
  EXPECT_TRUE(form.can_generate());

  // One running request blocks both kinds, whichever row it came from and whether or not it
  // reports progress.
  form.status = FormStatus::Working{true, 10};
  EXPECT_FALSE(form.can_import());
  EXPECT_FALSE(form.can_generate());
  form.status = FormStatus::Working{};
  EXPECT_FALSE(form.can_import());

  // A finished request, good or bad, frees the form for the next one without a return to idle.
  form.status = FormStatus::Ready{"a"};
  EXPECT_TRUE(form.can_import());
  form.status = FormStatus::Failed{"no"};
  EXPECT_TRUE(form.can_generate());
}

TEST(RiderFormStatus, Lines) {
  RiderForm form;
  EXPECT_EQ(form.status_line(), std::nullopt);
  form.status = FormStatus::Working{};
  EXPECT_EQ(form.status_line(), "Working \u2026");
  form.status = FormStatus::Working{false, 42};  // the per cent is not read
  EXPECT_EQ(form.status_line(), "Working \u2026");
  form.status = FormStatus::Working{true, 42};
  EXPECT_EQ(form.status_line(), "Working \u2026 42%");
  // Zero per cent is still printed, because has_progress decides and not the number.
  form.status = FormStatus::Working{true, 0};
  EXPECT_EQ(form.status_line(), "Working \u2026 0%");
  form.status = FormStatus::Ready{"mia-final"};
  EXPECT_EQ(form.status_line(), "Rider ready: mia-final");
  form.status = FormStatus::Failed{"no credits left"};
  EXPECT_EQ(form.status_line(), "Failed: no credits left");
  // The tag is the variant's index, so moving the alternatives in FormStatus changes it; Failed is
  // the fourth.
  EXPECT_EQ(form.status.tag(), 3);
}

// A failure keeps only what the status line shows: a 9 MiB service text is cut once, and the
// line it gives is at most the hangar's 44 characters.
TEST(RiderFormStatus, AFailureKeepsOnlyWhatIsShown) {
  RiderForm form;
  // 9 << 20 is 9437184 one-byte characters, far beyond the 36 that fit behind the prefix.
  form.fail(std::string(9 << 20, 'e'));
  const std::string line = *form.status_line();
  // 8 characters of prefix, 35 of text and the ellipsis make 44: the ellipsis counts towards the
  // limit.
  EXPECT_EQ(line, "Failed: " + std::string(35, 'e') + "\u2026");
  // Cutting at the limit again changes nothing, which shows that the line already fits.
  EXPECT_EQ(common::utf8::cut(line, rider_form::STATUS_CHARS), line);
  form.fail("no credits left");
  EXPECT_EQ(form.status_line(), "Failed: no credits left");
}

// An import's failure leads with its reason, then names the file, never its whole path; a
// file picked by a bare name or with ": " in its path is no different.
TEST(RiderFormStatus, ImportFailuresLeadWithTheReason) {
  const std::filesystem::path picked = "/home/someone/riders to try/huge.vsplat";
  const std::filesystem::path bare = "my-new-desert-rider-final-v2.vsplat";
  // The ": " inside the folder name would mislead a plain search for the first colon; only
  // matching the whole given path finds the reason.
  const std::filesystem::path colon = "/home/someone/take 2: desert/dune.vsplat";
  // The message has 36 characters after the prefix. "Cannot allocate memory (huge.vsplat)" has
  // exactly 36 and stays whole. "not rigged: the file has no splats" has 34, so only the space
  // before the bracket fits ahead of the ellipsis. The last row has a control character in its
  // file name that the message lacks, so it matches through the printable form.
  const struct {
    std::filesystem::path file;
    std::string message;
    std::string line;
  } rows[] = {
      {picked, picked.string() + ": Cannot allocate memory", "Failed: Cannot allocate memory (huge.vsplat)"},
      {picked, "/home/someone/.local/share/dovr-racing/riders/Ada.vsplat: Permission denied",
       "Failed: Permission denied (Ada.vsplat)"},
      {picked, "the rider has 20000000 splats, more than the 2097152 the renderer can draw",
       "Failed: the rider has 20000000 splats, more\u2026"},
      {picked, "not rigged: the file has no splats", "Failed: not rigged: the file has no splats \u2026"},
      {picked, "'a b' is not a usable rider key; use letters, digits, - and _",
       "Failed: 'a b' is not a usable rider key; us\u2026"},
      {bare, bare.string() + ": No such file or directory",
       "Failed: No such file or directory (my-new-d\u2026"},
      {"a.vsplat", "a.vsplat: Permission denied", "Failed: Permission denied (a.vsplat)"},
      {"./a.vsplat", "./a.vsplat: Is a directory", "Failed: Is a directory (a.vsplat)"},
      {"a.vsplat", "not a readable .vsplat: not a VIGGCHAR bundle",
       "Failed: not a readable .vsplat: not a VIGGC\u2026"},
      {colon, colon.string() + ": Permission denied", "Failed: Permission denied (dune.vsplat)"},
      {std::string("b\x01.vsplat"), "b.vsplat: Permission denied", "Failed: Permission denied (b.vsplat)"},
  };
  for (const auto& row : rows) {
    RiderForm form;
    form.fail_import(row.message, row.file);
    EXPECT_EQ(form.status_line(), row.line) << row.message;
  }
}

TEST(RiderFormDrop, ExtensionChoosesTheRow) {
  struct Case {
    std::string_view path;
    uint8_t row;
  };
  // A name that is only ".vsplat" has no extension by the path rules and so counts as a picture.
  // The near misses differ from the extension by one letter more or less, or have it in the
  // middle.
  const std::vector<Case> cases = {
      {"/in/Hero.VSPLAT", 0}, {"/in/hero.vsplat", 0}, {"/in/a.b.VsPlAt", 0},
      {"/in/me.png", 1},      {"/in/noext", 1},       {"/in/.vsplat", 1},
      {"/in/x.vsplat2", 1},   {"/in/x.vspla", 1},     {"/in/x.vsplat.png", 1},
  };
  for (const Case& c : cases) {
    RiderForm form;
    form.focus = rider_form::NAME_ROW;
    // Both rows start with old text, so the test sees that the chosen row is replaced and not
    // appended to, and that the other is left alone.
    form.file = "old file";
    form.picture = "old picture";
    EXPECT_EQ(form.accept_dropped_file(u8(c.path)), c.row) << c.path;
    EXPECT_EQ(form.focus, std::nullopt) << c.path;
    EXPECT_EQ(c.row == 0 ? form.file : form.picture, c.path);
    EXPECT_EQ(c.row == 0 ? form.picture : form.file, c.row == 0 ? "old picture" : "old file");
  }
}

TEST(RiderFormDrop, InvalidBytesBecomeReplacementCharacters) {
  // Stray bytes can be put into a path only where its native characters are bytes; elsewhere the
  // test is skipped.
  if constexpr (!std::is_same_v<fs::path::value_type, char>) GTEST_SKIP();
  RiderForm form;
  // FF never starts a character, and C3 lacks its second byte because "." follows; each becomes
  // one U+FFFD and the dot survives.
  EXPECT_EQ(form.accept_dropped_file(fs::path(std::string("/in/b\xFF\xC3.png"))), 1);
  EXPECT_EQ(form.picture, "/in/b\uFFFD\uFFFD.png");
  // A path longer than the row limit is still taken whole.
  const std::string long_path = "/" + std::string(300, 'x') + ".vsplat";
  // The path has 1 + 300 + 7 = 308 characters, more than the 256 that typing allows.
  EXPECT_EQ(form.accept_dropped_file(u8(long_path)), 0);
  EXPECT_EQ(form.file, long_path);
}

TEST(RiderFormTyping, NeedsFocusAndSkipsControls) {
  RiderForm form;
  form.type_text("abc");
  form.backspace();
  // Compares the whole form, so a change to any row, the status or the focus would fail.
  EXPECT_EQ(form, RiderForm{});

  form.focus = rider_form::PICTURE_ROW;
  // U+0085 is encoded as two bytes and must vanish as one character, leaving no stray byte behind.
  form.type_text("line one\nline two\t\x7F\xC2\x85!");  // LF, tab, DEL and U+0085 skipped
  EXPECT_EQ(form.picture, "line oneline two!");
  EXPECT_EQ(form.file, "");
  EXPECT_EQ(form.name, "");
  form.type_text("\xFF");  // an invalid byte arrives as U+FFFD
  EXPECT_EQ(form.picture, "line oneline two!\uFFFD");

  // A number that names no row takes nothing.
  form.focus = 3;
  form.type_text("zzz");
  form.backspace();
  EXPECT_EQ(form.picture, "line oneline two!\uFFFD");
  EXPECT_EQ(form.row_label(3, 0.0f), "");
}

TEST(RiderFormTyping, RowLimitsCountCharacters) {
  RiderForm form = focused_on(rider_form::NAME_ROW);
  form.type_text(std::string(30, 'a'));
  // The name takes 32 characters, so after 30 letters only two of the euro signs fit.
  form.type_text("\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC" "bc");  // three euro signs then b, c
  EXPECT_EQ(form.name, std::string(30, 'a') + "\u20AC\u20AC");
  // Full: later characters are dropped, even after a skipped control character.
  form.type_text("\nz");
  // 30 + 2 * 3 = 36 bytes for 32 characters: the limit is not a byte limit.
  EXPECT_EQ(form.name.size(), 36u);
  // Removes a whole euro sign, which frees room for one character and not for three, so only "x"
  // gets in.
  form.backspace();
  form.type_text("xyz");
  EXPECT_EQ(form.name, std::string(30, 'a') + "\u20ACx");

  form = focused_on(rider_form::FILE_ROW);
  // One character per call checks that the limit holds across calls, since each call counts the
  // row anew.
  for (int i = 0; i < 300; ++i) form.type_text("\xC3\x96");
  EXPECT_EQ(form.file.size(), 512u);  // 256 two-byte characters
  form.focus = rider_form::PICTURE_ROW;
  form.type_text(std::string(257, 'p'));
  EXPECT_EQ(form.picture, std::string(256, 'p'));
}

TEST(RiderFormTyping, BackspaceRemovesWholeCharacters) {
  RiderForm form = focused_on(rider_form::FILE_ROW);
  // Characters of one, two, three and four bytes, so each backspace has to remove a different
  // number of bytes.
  form.file = "a\xC3\x96\xE2\x82\xAC\xF0\x9F\x98\x80";
  form.backspace();
  EXPECT_EQ(form.file, "a\xC3\x96\xE2\x82\xAC");
  form.backspace();
  EXPECT_EQ(form.file, "a\xC3\x96");  // the euro sign went whole
  form.backspace();
  form.backspace();
  EXPECT_EQ(form.file, "");
  // Erasing in an empty row does nothing.
  form.backspace();
  EXPECT_EQ(form.file, "");
}

TEST(RiderFormLabel, ValueAndBlinkingCursor) {
  RiderForm form;
  form.file = std::string(10, 'a') + std::string(20, 'b');  // 30 characters
  EXPECT_EQ(form.row_label(0, 0.0f), "File: \u2026" + std::string(20, 'b'));
  // Exactly 20 characters is the longest value shown without an ellipsis.
  form.picture = std::string(20, 'p');
  EXPECT_EQ(form.row_label(1, 0.0f), "Picture: " + std::string(20, 'p'));
  // The cut counts characters, not bytes.
  form.name = "x";
  // 21 characters in 61 bytes: the leading "x" is the one that falls off.
  for (int i = 0; i < 20; ++i) form.name += "\u20AC";
  std::string euros;
  for (int i = 0; i < 20; ++i) euros += "\u20AC";
  EXPECT_EQ(form.row_label(2, 0.0f), "Name: \u2026" + euros);

  form.name = "Mia";
  form.focus = rider_form::NAME_ROW;
  struct Blink {
    float clock;
    bool shown;
  };
  // The cursor is on for even half seconds. The negative clocks tell floor from truncation: -0.25
  // floors to -1 and hides the cursor, where truncation would give 0 and show it. NaN has to end
  // as an even number and so shows it.
  const std::vector<Blink> blinks = {
      {0.0f, true},   {0.49f, true},  {0.5f, false},
      {0.99f, false}, {1.0f, true},   {-0.25f, false},
      {-0.75f, true}, {std::numeric_limits<float>::quiet_NaN(), true},
  };
  for (const Blink& b : blinks) {
    EXPECT_EQ(form.row_label(2, b.clock), b.shown ? "Name: Mia_" : "Name: Mia") << b.clock;
  }
  // Only the focused row has the cursor.
  EXPECT_EQ(form.row_label(0, 0.0f), "File: \u2026" + std::string(20, 'b'));
  // At clock 0 the cursor would be on, so its absence comes from the missing focus alone.
  form.focus.reset();
  EXPECT_EQ(form.row_label(2, 0.0f), "Name: Mia");
}

}  // namespace
}  // namespace rider_form_test
}  // namespace app
