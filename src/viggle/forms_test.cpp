/*
 * Pins down what the client sends and says without contacting the service: the key lookup in
 * settings texts, exact request bodies, prices, range checks and error texts. Bodies are compared
 * byte for byte by giving the form a fixed boundary, since a fresh one changes with the clock. Two
 * helpers turn results into strings, so tables can list accepted and refused requests side by
 * side. The photo tests also use real files, from the test data folder and from a scratch folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "common/test_dir.h"
#include "common/test_guard.h"
#include "viggle/client.h"
#include "viggle/limits.h"
#include "viggle/requests.h"

namespace viggle {
namespace forms_test {
namespace {

// A file of the test data folder; a missing one fails the test.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// EXPECT_TRUE records the failure but does not stop, so the early return keeps a failed form from
// being dereferenced.
std::string body_of(Result<form::Form> form) {
  EXPECT_TRUE(form) << (form ? "" : form.error().message());
  if (!form) return "";
  return std::move(*form).finish().body;
}

// "(passes)" stands for no error, which lets a table row expect acceptance. An error of another
// kind fails the test even if its text matches.
std::string invalid_text(const std::optional<Error>& e) {
  if (!e) return "(passes)";
  EXPECT_TRUE(e->is<Error::InvalidRequest>());
  return e->message();
}

// Wraps the error in an optional so that both overloads share one check.
std::string invalid_text(const Result<form::Form>& r) {
  return r ? std::string("(passes)") : invalid_text(std::optional<Error>(r.error()));
}

TEST(ViggleForms, KeyInSettingsTexts) {
  // Rows are a settings text and the key expected from it. The first line with a non-empty value
  // wins, so an empty or quoted-empty value falls through to "second". Only the first equals sign
  // splits, hence "a=b=c" stays whole. Quotes and blanks around the value are dropped, even an
  // unpaired quote. The name is case-sensitive, and a byte order mark is skipped only at the start
  // of the text.
  const std::pair<const char*, std::optional<std::string>> rows[] = {
      {"viggle_api_key = abc", "abc"},
      {"viggle_api_key=\"abc\"", "abc"},
      {"viggle_api_key='abc'", "abc"},
      {"viggle_api_key = \"'abc\"", "abc"},
      {"viggle_api_key = \" abc \" ", "abc"},
      {"  viggle_api_key\t=\tabc  ", "abc"},
      {"VIGGLE_API_KEY = abc", std::nullopt},
      {"# viggle_api_key = abc", std::nullopt},
      {"#viggle_api_key = abc", std::nullopt},
      {"viggle_api_key abc", std::nullopt},
      {"viggle_api_key =\nviggle_api_key = second", "second"},
      {"viggle_api_key = \"\"\nviggle_api_key = second", "second"},
      {"viggle_api_key = a=b=c", "a=b=c"},
      {"other = 1\r\nviggle_api_key = win\r\nmore = 2\r\n", "win"},
      {"viggle_api_key = first\nviggle_api_key = second", "first"},
      {"", std::nullopt},
      {"\xEF\xBB\xBFviggle_api_key = bom", "bom"},
      {"\xEF\xBB\xBF\r\nviggle_api_key = bom", "bom"},
      {"other = 1\n\xEF\xBB\xBFviggle_api_key = inner", std::nullopt},
  };
  for (const auto& [text, key] : rows) {
    EXPECT_EQ(key_in(text), key) << text;
  }
}

// Compares the full body with a stored one, so a change in field order, number format or line ends
// shows up here. The stored file contains the boundary used below; changing either means changing
// both.
TEST(ViggleForms, CharacterRequestBodyMatchesTheGoldenFile) {
  const std::string path = DOVR_TEST_SOURCE_DIR "/testdata/me.jpg";
  auto photo = form::Source::from_path(path);
  ASSERT_TRUE(photo) << path << ": " << photo.error().message();
  CharacterRequest request;
  request.image = std::move(*photo);
  request.name = "Ada";
  request.enhance = true;
  request.type = CharacterRequest::Type::Vsplat;
  request.joint_set = CharacterRequest::JointSet::Body;
  // form_into writes into a form supplied by the test, which is how the boundary gets fixed.
  auto form = request.form_into(form::Form::with_boundary("dovr-racing-test"));
  ASSERT_TRUE(form);
  auto finished = std::move(*form).finish();
  EXPECT_EQ(finished.content_type, "multipart/form-data; boundary=dovr-racing-test");
  EXPECT_EQ(finished.body, read_file(DOVR_TEST_SOURCE_DIR "/testdata/ada_me_jpg.multipart"));
}

TEST(ViggleForms, FreshBoundaryNamesTheClient) {
  const std::string b = form::Form::make().boundary();
  ASSERT_TRUE(b.starts_with(std::string(form::kClientId) + "-"));
  // Skips the client id and the hyphen after it, leaving only the time digits.
  const std::string hex = b.substr(form::kClientId.size() + 1);
  EXPECT_GE(hex.size(), 15u);  // nanoseconds since 1970 need 15 hexadecimal digits today
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The digits are written without padding, so a leading zero would mean the conversion is wrong.
  EXPECT_NE(hex[0], '0');
}

// Quality 2 lies outside the accepted range and enhance is on, yet the form is built: for this
// type both fields are left out and the quality is not checked. The full comparison also proves
// that no joint set or name is sent.
TEST(ViggleForms, RenderTypeSendsNeitherQualityNorEnhance) {
  CharacterRequest request{form::Source{form::Source::Url{"https://x/p.jpg"}}, std::nullopt, 2.0f, true,
                           CharacterRequest::Type::Render, CharacterRequest::JointSet::Full};
  const std::string body = body_of(request.form_into(form::Form::with_boundary("B")));
  EXPECT_EQ(body,
            "--B\r\nContent-Disposition: form-data; name=\"image_url\"\r\n\r\nhttps://x/p.jpg\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"type\"\r\n\r\nrender\r\n--B--\r\n");
}

// The range excludes 0 and includes 1. NaN needs its own case because every ordered comparison
// with it is false, so a check written as "below or above" would let it through.
TEST(ViggleForms, QualityBounds) {
  CharacterRequest request{form::Source{form::Source::Url{"u"}}, std::nullopt, 0.0f, false,
                           CharacterRequest::Type::Vsplat, CharacterRequest::JointSet::Body};
  EXPECT_EQ(invalid_text(request.form()), "invalid request: quality 0 is outside (0, 1]");
  request.quality = std::nanf("");
  EXPECT_EQ(invalid_text(request.form()), "invalid request: quality NaN is outside (0, 1]");
  request.quality = 1.0f;
  const std::string body = body_of(request.form_into(form::Form::with_boundary("B")));
  // Whole numbers are sent as "1", without a decimal point, and the line breaks on both sides make
  // sure nothing else follows.
  EXPECT_NE(body.find("name=\"quality\"\r\n\r\n1\r\n"), std::string::npos);
  request.quality = 0.5f;
  EXPECT_NE(body_of(request.form()).find("\r\n\r\n0.5\r\n"), std::string::npos);
}

TEST(ViggleForms, EscapedNamesAndSourcesFromPaths) {
  // The carriage return and the line feed are replaced separately, which gives two spaces.
  EXPECT_EQ(form::escape("a\"b\r\nc"), "a%22b  c");
  auto f = form::Form::with_boundary("B");
  // No content is added, so the closing boundary directly follows the empty line that ends the
  // headers. The expected text thus shows exactly what part_header writes for a file.
  f.part_header("we\"ird", "line\nbreak.jpg");
  EXPECT_EQ(std::move(f).finish().body,
            "--B\r\nContent-Disposition: form-data; name=\"we%22ird\"; filename=\"line break.jpg\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n--B--\r\n");

  auto folder = form::Source::from_path(DOVR_TEST_SOURCE_DIR "/testdata");
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().is<Error::Io>());
  // The code must be kept next to the text, so that callers can tell I/O faults apart without
  // reading the message.
  EXPECT_TRUE(folder.error().cause());
  auto missing = form::Source::from_path(DOVR_TEST_SOURCE_DIR "/testdata/Me Smiling.JPG");
  ASSERT_FALSE(missing);
  // A system fault shows only the system's words, without the path, unlike the refusals in the
  // next test.
  EXPECT_EQ(missing.error().message(), "No such file or directory");
}

// A photo that is a FIFO, a device or larger than the client uploads: refused at once with
// the path in the text (a hang guard ends the test if a read waits).
TEST(ViggleForms, PhotosThatAreNoSmallRegularFileAreRefused) {
  namespace fs = std::filesystem;
  const common::testing::TestDir scratch("dovr-viggle-forms");
  const fs::path& dir = scratch.path();
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so the file
  // type has to be noticed without such a wait.
  ASSERT_EQ(::mkfifo((dir / "fifo.jpg").c_str(), 0600), 0);
  // The link leads to a device that never ends. It shows that the type of the link's target
  // counts, not the link itself.
  fs::create_symlink("/dev/zero", dir / "zero.jpg");
  const fs::path huge = dir / "huge.jpg";
  std::ofstream(huge, std::ios::binary) << "\xff\xd8";
  // One byte over the limit: 536870912 + 1 = 536870913, the size in the expected text. Resizing
  // sets the length without the test having to write that much data.
  fs::resize_file(huge, kFileLimit + 1);
  const struct {
    fs::path path;
    std::string text;
  } cases[] = {
      {dir / "fifo.jpg", (dir / "fifo.jpg").string() + " is not a regular file"},
      {dir / "zero.jpg", (dir / "zero.jpg").string() + " is not a regular file"},
      {huge, huge.string() + " is 536870913 bytes, more than the 536870912 this file may have"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    // The lambda limits the guard's lifetime to the read, so the checks below are not timed.
    auto photo = [&] {
      const common::testing::HangGuard guard("reading the photo " + c.path.string(), std::chrono::seconds(60));
      return form::Source::from_path(c.path);
    }();
    ASSERT_FALSE(photo);
    EXPECT_TRUE(photo.error().is<Error::Io>());
    EXPECT_TRUE(photo.error().cause());
    EXPECT_EQ(photo.error().message(), c.text);
  }
  // The same path is accepted once it is small, so the refusal came from the size alone. Cutting
  // to 4 bytes leaves the two written bytes and two zeros.
  fs::resize_file(huge, 4);
  auto small = form::Source::from_path(huge);
  ASSERT_TRUE(small);
  // The explicit length is needed because a string built from the bare literal would stop at its
  // first zero byte.
  EXPECT_EQ(std::get<form::Source::File>(small->value).bytes, std::string("\xff\xd8\0\0", 4));
}

TEST(ViggleForms, Costs) {
  // The prices add up: 25 for this type and 5 for enhance make 30. Without enhance it is 25, type
  // All adds 1 for 26, and Render alone costs 1.
  CharacterRequest game{form::Source{form::Source::Url{"u"}}, "Ada", std::nullopt, true,
                        CharacterRequest::Type::Vsplat, CharacterRequest::JointSet::Body};
  EXPECT_EQ(game.cost().count, 30u);
  game.enhance = false;
  EXPECT_EQ(game.cost().count, 25u);
  game.type = CharacterRequest::Type::All;
  EXPECT_EQ(game.cost().count, 26u);
  game.type = CharacterRequest::Type::Render;
  EXPECT_EQ(game.cost().count, 1u);

  // Seconds are rounded up and cost at least 1, so 1.5 gives 2, while 0, negative values and NaN
  // give 1. A huge length stops at the largest uint32_t instead of overflowing in the conversion,
  // which would be undefined.
  const std::pair<float, uint32_t> renders[] = {
      {0.0f, 1}, {1.5f, 2}, {-3.0f, 1}, {std::nanf(""), 1}, {3.0f, 3}, {1e20f, 4294967295u}};
  for (const auto& [seconds, cost] : renders) {
    EXPECT_EQ((RenderRequest{"c", "m", seconds}.cost().count), cost) << seconds;
  }
  // Each started second costs 5: 2.2 s counts as 3 and gives 15. A length of 0 is still priced as
  // one second, although building its form is refused.
  VideoMotion video{form::Source{form::Source::Url{"u"}}, std::nullopt, std::nullopt, 2.2f, false};
  EXPECT_EQ(video.cost().count, 15u);
  video.duration = 0;
  EXPECT_EQ(video.cost().count, 5u);
  EXPECT_EQ(TextMotion::kCost.count, 10u);
  ImageRequest image;
  image.n = 3;
  EXPECT_EQ(image.cost().count, 3u);
  // The larger resolution doubles the price per picture: 3 pictures cost 6 instead of 3.
  image.resolution = ImageRequest::Resolution::K2;
  EXPECT_EQ(image.cost().count, 6u);
}

// The dollar part has two decimals at all times, and the word stays "credits" even for 1.
TEST(ViggleForms, CreditsDisplay) {
  EXPECT_EQ(Credits{25}.text(), "25 credits ($0.25)");
  EXPECT_EQ(Credits{1}.text(), "1 credits ($0.01)");
  EXPECT_EQ(Credits{2500}.text(), "2500 credits ($25.00)");
  EXPECT_EQ(Error(Error::CostLimit{26, 25}).message(),
            "costs 26 credits ($0.26), over the limit of 25 credits ($0.25); nothing was sent");
}

TEST(ViggleForms, TextMotionJson) {
  // Unset fields are left out rather than sent as null. The keys come out in alphabetical order,
  // and the whole number 5 keeps its ".0".
  TextMotion walk{"walk", std::nullopt, 5.0f, std::nullopt, true};
  auto json = walk.json();
  ASSERT_TRUE(json);
  EXPECT_EQ(*json, R"({"duration_seconds":5.0,"smooth":true,"text":"walk"})");

  // The float 3.3 is widened to double before it is written, which exposes its exact nearest
  // value, 3.299999952316284. Quotes, line feeds and control characters are escaped, while "ü" is
  // sent as it is.
  TextMotion full{"say \"hi\"\n\x01", "Ada ü", 3.3f, 7.5f, false};
  auto all = full.json();
  ASSERT_TRUE(all);
  EXPECT_EQ(*all,
            R"({"duration_seconds":3.299999952316284,"guidance_scale":7.5,"name":"Ada ü","smooth":false,"text":"say \"hi\"\n\u0001"})");
}

TEST(ViggleForms, RequestChecks) {
  // Most rows break one rule and sit just beyond its bound, such as 401 characters against 400.
  // The row with guidance 31 also shows that a duration of 60 is accepted, and the last row passes
  // at both lower bounds, 3 s and 0.
  const std::pair<TextMotion, const char*> motions[] = {
      {{std::string(401, 'a'), {}, {}, {}, {}}, "invalid request: the text has 401 characters, it needs 1 to 400"},
      {{"", {}, {}, {}, {}}, "invalid request: the text has 0 characters, it needs 1 to 400"},
      {{"ü", {}, 2.5f, {}, {}}, "invalid request: duration 2.5 s is outside 3 to 60 s"},
      {{"a", {}, 60.0f, 31.0f, {}}, "invalid request: guidance scale 31 is outside 0 to 30"},
      {{"a", {}, 3.0f, 0.0f, {}}, "(passes)"},
  };
  for (const auto& [motion, text] : motions) EXPECT_EQ(invalid_text(motion.validate()), text);

  // Sets only the fields under test; the others keep the defaults of ImageRequest.
  auto image = [](std::string prompt, uint32_t n, std::size_t refs, std::optional<int64_t> seed) {
    ImageRequest r;
    r.prompt = std::move(prompt);
    r.n = n;
    r.references.assign(refs, form::Source{form::Source::Url{"u"}});
    r.seed = seed;
    return r;
  };
  // A prompt of blanks counts as 0 characters, so blanks at the ends are not counted. The last row
  // passes with the picture count, references and seed all at their maximum.
  const std::pair<ImageRequest, const char*> images[] = {
      {image("   ", 1, 0, {}), "invalid request: the prompt has 0 characters, it needs 1 to 4000"},
      {image(std::string(4001, 'p'), 1, 0, {}), "invalid request: the prompt has 4001 characters, it needs 1 to 4000"},
      {image("p", 0, 0, {}), "invalid request: 0 pictures, the service makes 1 to 6"},
      {image("p", 1, 9, {}), "invalid request: 9 reference images, the service takes at most 8"},
      {image("p", 1, 0, -1), "invalid request: seed -1 is outside 0 to 2147483647"},
      {image("p", 6, 8, 2147483647), "(passes)"},
  };
  for (const auto& [request, text] : images) EXPECT_EQ(invalid_text(request.validate()), text);

  // The video's check is reached through form(). Zero and NaN both fail because the rule asks for
  // a positive number, which NaN is not.
  VideoMotion video{form::Source{form::Source::Url{"u"}}, std::nullopt, std::nullopt, 0.0f, false};
  EXPECT_EQ(invalid_text(video.form()), "invalid request: the video duration must be positive");
  video.duration = std::nanf("");
  EXPECT_EQ(invalid_text(video.form()), "invalid request: the video duration must be positive");
}

TEST(ViggleForms, ImageReferencesFilesFirst) {
  ImageRequest r;
  r.prompt = " a dune ";
  // The file stands between two addresses on purpose: in the body it must come first, followed by
  // A and C in their given order.
  r.references = {form::Source{form::Source::Url{"A"}}, form::Source{form::Source::File{"b.png", "BB"}},
                  form::Source{form::Source::Url{"C"}}};
  const std::string body = body_of(r.form_into(form::Form::with_boundary("B")));
  const auto b = body.find("name=\"reference_image\"; filename=\"b.png\"");
  const auto a = body.find("name=\"reference_image_url\"\r\n\r\nA\r\n");
  const auto c = body.find("name=\"reference_image_url\"\r\n\r\nC\r\n");
  ASSERT_NE(b, std::string::npos);
  EXPECT_LT(b, a);
  EXPECT_LT(a, c);
  // The prompt is sent with its outer blanks, even though the length check ignores them.
  EXPECT_NE(body.find("name=\"prompt\"\r\n\r\n a dune \r\n"), std::string::npos);
  EXPECT_NE(body.find("name=\"resolution\"\r\n\r\n1K\r\n"), std::string::npos);
  EXPECT_NE(body.find("name=\"aspect_ratio\"\r\n\r\n1:1\r\n"), std::string::npos);
}

TEST(ViggleForms, ErrorTexts) {
  using namespace std::chrono;
  EXPECT_EQ(Error(Error::MissingKey{}).message(), "no API key: set VIGGLE_API_KEY or pass one to Client::new");
  EXPECT_EQ(Error(Error::TimedOut{"c1", seconds(420)}).message(), "c1 not finished after 420s");
  // Covers the trimmed fraction: 421250 ms is 421.250000000 s and is shown as 421.25s.
  EXPECT_EQ(Error(Error::TimedOut{"c1", milliseconds(421250)}).message(), "c1 not finished after 421.25s");
  EXPECT_EQ(api::error::compact_duration(microseconds(100250)), "100.25ms");
  EXPECT_EQ(api::error::compact_duration(nanoseconds(1500)), "1.5µs");
  EXPECT_EQ(api::error::compact_duration(nanoseconds(7)), "7ns");
  EXPECT_EQ(Error(Error::Failed{"c1", std::nullopt}).message(), "c1 failed: no detail");
  EXPECT_EQ(Error(Error::Failed{"c1", types::ResourceError{"bad_photo", "no face"}}).message(),
            "c1 failed: bad_photo: no face");
  EXPECT_EQ(Error(Error::NoDownload{"c1"}).message(), "c1 is ready but offers no download");
  // Only an Io error has a cause; a transport error carries text alone.
  EXPECT_FALSE(Error(Error::Transport{"x"}).cause());
}

}  // namespace
}  // namespace forms_test
}  // namespace viggle
