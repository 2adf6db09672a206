/*
 * Checks that the libcurl table loads with no null entry and is shared between calls, then uses it
 * on a local handle without making any transfer.
 */
#include "common/curllib.h"

#include <gtest/gtest.h>

#include <string>

namespace curllib_test {

TEST(Curllib, LoadsEveryFunctionOnce) {
  std::string why;
  const curllib::Functions* first = curllib::load(&why);
  ASSERT_NE(first, nullptr) << why;
  EXPECT_EQ(curllib::load(), first);
  EXPECT_EQ(&curllib::curl(), first);
#define DOVR_CURLLIB_CHECK(name) EXPECT_NE(first->name, nullptr) << #name;
  DOVR_CURLLIB_FUNCTIONS(DOVR_CURLLIB_CHECK)
#undef DOVR_CURLLIB_CHECK
}

TEST(Curllib, CallsReachTheLibrary) {
  ASSERT_NE(curllib::load(), nullptr);
  const curllib::Functions& c = curllib::curl();
  EXPECT_EQ(std::string(c.curl_easy_strerror(CURLE_OK)), "No error");
  // Options through the variadic entry point, read back through getinfo.
  CURL* handle = c.curl_easy_init();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(c.curl_easy_setopt(handle, CURLOPT_URL, "https://example.invalid/a%20b"), CURLE_OK);
  char* url = nullptr;
  // Before any transfer the effective URL is the one set above. The string belongs to the handle,
  // so it is not freed here.
  EXPECT_EQ(c.curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url), CURLE_OK);
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(std::string(url), "https://example.invalid/a%20b");
  // The 5 is the input length. The space becomes %20 and the slash %2F.
  char* escaped = c.curl_easy_escape(handle, "a b/c", 5);
  ASSERT_NE(escaped, nullptr);
  EXPECT_EQ(std::string(escaped), "a%20b%2Fc");
  // The escaped string belongs to the caller and must go back through libcurl's own free function.
  c.curl_free(escaped);
  c.curl_easy_cleanup(handle);
}

}  // namespace curllib_test
