/*
 * Checks that the FFmpeg table loads with no null entry, hands back the same address on each call,
 * and reaches working library code.
 */
#include "common/avlib.h"

#include <gtest/gtest.h>

#include <string>

namespace avlib_test {

namespace {

TEST(Avlib, LoadsEveryFunctionOnce) {
  std::string why;
  const avlib::Functions* first = avlib::load(&why);
  ASSERT_NE(first, nullptr) << why;
  EXPECT_EQ(avlib::load(), first);
  EXPECT_EQ(&avlib::ff(), first);
#define DOVR_AVLIB_CHECK(name) EXPECT_NE(first->name, nullptr) << #name;
  DOVR_AVLIB_FUNCTIONS(DOVR_AVLIB_CHECK)
#undef DOVR_AVLIB_CHECK
}

TEST(Avlib, CallsReachTheLibraries) {
  ASSERT_NE(avlib::load(), nullptr);
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  EXPECT_EQ(avlib::ff().av_strerror(AVERROR(ENOMEM), text, sizeof text), 0);
  EXPECT_FALSE(std::string(text).empty());
  EXPECT_NE(avlib::ff().avcodec_find_encoder_by_name("aac"), nullptr);
  // 3 * 1000 / 2 is exactly 1500, so the rounding mode has no influence here.
  EXPECT_EQ(avlib::ff().av_rescale_rnd(3, 1000, 2, AV_ROUND_DOWN), 1500);
}

}  // namespace

}  // namespace avlib_test
