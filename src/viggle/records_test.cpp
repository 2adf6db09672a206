/*
 * Parses literal JSON answers with client::parse and checks the fields of the record, or the kind
 * and text of the error. The first tests settle the rules for one Asset: which members are
 * required, which have defaults and which values fail. The later ones cover the words for status
 * and type, the choice between two extraction errors, and the other record types. Each test builds
 * its own input, so they share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "viggle/records.h"

namespace viggle {
namespace records_test {
namespace {

using types::AssetKind;
using types::Status;

// A success gives the empty string, so a caller can search the result without a branch. The check
// is an EXPECT because gtest's ASSERT macros return without a value, which a function returning a
// string does not allow.
std::string failure(const Result<types::Asset>& r) {
  if (r) return "";
  EXPECT_TRUE(r.error().is<Error::UnexpectedAnswer>());
  return r.error().message();
}

TEST(ViggleRecords, AssetWithOnlyIdAndStatusTakesTheDefaults) {
  auto a = client::parse<types::Asset>(R"({"id":"c1","status":"queued"})");
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->id, "c1");
  EXPECT_EQ(a->status, Status::Queued);
  EXPECT_EQ(a->name, "");
  EXPECT_FALSE(a->progress);
  EXPECT_TRUE(a->capabilities.empty());
  EXPECT_FALSE(a->created_at);
  EXPECT_FALSE(a->completed_at);
  // An absent type means Render; a word that is not known gives Unknown instead, as the kinds
  // further down show.
  EXPECT_EQ(a->type, AssetKind::Render);
  EXPECT_FALSE(a->vsplat);
  EXPECT_FALSE(a->glb);
}

// One row per answer: whether it reads, and a piece of the error text when it does not.
struct Row {
  const char* json;
  bool reads;
  const char* error_part;
};

TEST(ViggleRecords, AssetAnswersTable) {
  // Unknown words for status and type still read, while a value of the wrong JSON type fails.
  // Progress takes 250 but not 300, -1 or 42.5, so it is no percentage check. Null is accepted for
  // progress and error but not for name or status. An array can stand for the object, its elements
  // taken by position: ten read, two fail.
  const Row rows[] = {
      {R"({"id":"a","status":"queued"})", true, ""},
      {R"({"id":"a","status":"processing"})", true, ""},
      {R"({"id":"a","status":"exploded"})", true, ""},
      {R"({"id":"a","status":3})", false, "status"},
      {R"({"id":"a","status":null})", false, "status"},
      {R"({"id":"a"})", false, "missing field `status`"},
      {R"({"status":"ready"})", false, "missing field `id`"},
      {R"({"id":"a","status":"ready","status":"failed"})", false, "duplicate field `status`"},
      {R"({"id":"a","status":"ready","name":null})", false, "name"},
      {R"({"id":"a","status":"ready","progress":null})", true, ""},
      {R"({"id":"a","status":"ready","progress":250})", true, ""},
      {R"({"id":"a","status":"ready","progress":300})", false, "progress"},
      {R"({"id":"a","status":"ready","progress":-1})", false, "progress"},
      {R"({"id":"a","status":"ready","progress":42.5})", false, "progress"},
      {R"({"id":"a","status":"ready","type":"hologram"})", true, ""},
      {R"({"id":"a","status":"ready","type":7})", false, "type"},
      {R"({"id":"a","status":"ready","error":null})", true, ""},
      {R"({"id":"a","status":"ready","extra":{"x":[1,{"y":null}]},"more":[1,2],"n":5})", true, ""},
      {R"({"id":"a","status":"ready","extra":1,"extra":2})", true, ""},
      {R"({"id":"a","status":"ready","vsplat":{"status":"failed","error":{"code":"c"}}})", false,
       "missing field `message`"},
      {R"({"id":"a","status":"ready","vsplat":{"status":"ready","error":null,"junk":true}})", true, ""},
      {R"({"id":"a","status":"ready","glb":{"status":"ready","skeletons":["x",1]}})", false, "skeletons"},
      {R"(["a","ready","n",5,[],null,null,"vsplat",null,null])", true, ""},
      {R"(["a","ready"])", false, "invalid length 2, expected struct Asset with 10 elements"},
      {R"("just text")", false, "expected struct Asset"},
      {R"({"id":"a","status":"ready"} trailing)", false, "line 1"},
      {"", false, "line 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    auto r = client::parse<types::Asset>(row.json);
    EXPECT_EQ(r.ok(), row.reads);
    if (!row.reads) {
      // Should a bad row read after all, failure gives "" and the search for a nonempty part fails
      // too, so no error is taken from a success.
      EXPECT_NE(failure(r).find(row.error_part), std::string::npos) << failure(r);
    }
  }
}

TEST(ViggleRecords, SpellingsOfStatusAndKind) {
  // Matching is exact: the capital in "Ready" and the single l in "canceled" both lead to Unknown,
  // not to a failed parse.
  const std::pair<const char*, Status> statuses[] = {
      {"queued", Status::Queued},     {"processing", Status::Processing}, {"ready", Status::Ready},
      {"failed", Status::Failed},     {"cancelled", Status::Cancelled},   {"Ready", Status::Unknown},
      {"canceled", Status::Unknown},
  };
  for (const auto& [text, status] : statuses) {
    // The raw literal stops inside the status string; the word and then the closing quote and
    // brace complete it.
    auto a = client::parse<types::Asset>(std::string(R"({"id":"a","status":")") + text + "\"}");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, status) << text;
  }
  const std::pair<const char*, AssetKind> kinds[] = {
      {"render", AssetKind::Render}, {"vsplat", AssetKind::Vsplat}, {"glb", AssetKind::Glb},
      {"all", AssetKind::All},       {"mesh", AssetKind::Unknown},
  };
  for (const auto& [text, kind] : kinds) {
    auto a = client::parse<types::Asset>(std::string(R"({"id":"a","status":"ready","type":")") + text + "\"}");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->type, kind) << text;
  }
}

TEST(ViggleRecords, ExtractionErrorPrefersTheVsplatPart) {
  // The glb part comes first in the text, so the expected "v" cannot be a result of member order.
  auto both = client::parse<types::Asset>(R"({"id":"a","status":"failed",
    "glb":{"status":"failed","error":{"code":"g","message":"glb broke"}},
    "vsplat":{"status":"failed","error":{"code":"v","message":"vsplat broke"}}})");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->extraction_error(), (types::ResourceError{"v", "vsplat broke"}));

  // Here vsplat is present but carries no error, so the glb error is the one reported.
  auto glb_only = client::parse<types::Asset>(R"({"id":"a","status":"failed",
    "vsplat":{"status":"ready"},"glb":{"status":"failed","error":{"code":"g","message":"glb broke"}}})");
  ASSERT_TRUE(glb_only);
  EXPECT_EQ(glb_only->extraction_error(), (types::ResourceError{"g", "glb broke"}));

  // A failed status alone yields no extraction error; the part needs an error object.
  auto none = client::parse<types::Asset>(R"({"id":"a","status":"failed","vsplat":{"status":"failed"}})");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->extraction_error());
}

TEST(ViggleRecords, ListsExportsPicturesAndBalance) {
  // The unknown member is ignored, which leaves the required data member missing.
  EXPECT_FALSE(client::parse<types::AssetList>(R"({"items":[]})"));
  auto empty = client::parse<types::AssetList>(R"({"data":[]})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->data.empty());
  auto two = client::parse<types::AssetList>(R"({"data":[{"id":"b","status":"ready"},{"id":"a","status":"queued"}]})");
  ASSERT_TRUE(two);
  ASSERT_EQ(two->data.size(), 2u);
  // The list keeps the order of the answer: "b" stays ahead of "a".
  EXPECT_EQ(two->data[0].id, "b");

  auto balance = client::parse<types::CreditBalance>(R"({"balance":12})");
  ASSERT_TRUE(balance);
  EXPECT_EQ(balance->balance, 12.0);

  auto exported = client::parse<types::CharacterExport>(
      R"({"id":"c","status":"ready","vsplat_url":"https://x/y.vsplat","thumbnail_url":null})");
  ASSERT_TRUE(exported);
  EXPECT_EQ(exported->vsplat_url, "https://x/y.vsplat");
  EXPECT_FALSE(exported->thumbnail_url);

  auto image = client::parse<types::Image>(
      R"({"id":"i","status":"ready","images":[{"width":4,"height":2,"seed":7},{"url":"u","width":1,"height":1,"seed":-3}]})");
  ASSERT_TRUE(image) << image.error().message();
  ASSERT_EQ(image->images.size(), 2u);
  EXPECT_FALSE(image->images[0].url);
  EXPECT_EQ(image->images[1].seed, -3);
  // This picture differs from the accepted first one above just by its missing seed, so seed is
  // required while url is not.
  EXPECT_FALSE(client::parse<types::Image>(R"({"id":"i","status":"ready","images":[{"width":4,"height":2}]})"));
  // A width below zero fails, although a seed of -3 was accepted above.
  EXPECT_FALSE(client::parse<types::Image>(R"({"id":"i","status":"ready","images":[{"width":-4,"height":2,"seed":1}]})"));

  auto video = client::parse<types::Video>(R"({"id":"v","status":"processing","progress":7})");
  ASSERT_TRUE(video);
  EXPECT_EQ(video->progress, 7);
  auto motion = client::parse<types::MotionExport>(R"({"id":"m","status":"ready","mixamo_url":"a"})");
  ASSERT_TRUE(motion);
  EXPECT_EQ(motion->mixamo_url, "a");
  EXPECT_FALSE(motion->metahuman_url);
}

}  // namespace
}  // namespace records_test
}  // namespace viggle
