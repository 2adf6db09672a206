/*
 * Tests opening and symbol lookup against the system's C and maths libraries, including how errors
 * are kept.
 */
#include "common/dynlib.h"

#include <gtest/gtest.h>

#include <string>

namespace dynlib_test {

TEST(Dynlib, FindsSymbolsInAnyOpenedLibrary) {
  common::dynlib::Libraries libraries = common::dynlib::open("maths", {"libc.so.6", "libm.so.6"});
  ASSERT_EQ(libraries.error, "");
  ASSERT_EQ(libraries.handles.size(), 2u);
  EXPECT_NE(libraries.find("strlen"), nullptr);
  EXPECT_NE(libraries.find("cbrt"), nullptr);  // from the second
  EXPECT_EQ(libraries.error, "");
}

TEST(Dynlib, ReportsTheFirstFailure) {
  common::dynlib::Libraries missing =
      common::dynlib::open("the tools", {"libm.so.6", "libdovr-no-such-library.so.7", "libc.so.6"});
  // The one handle is libm, opened before the failure; libc, listed last, is never tried.
  EXPECT_EQ(missing.handles.size(), 1u);  // stops at the missing one
  EXPECT_EQ(missing.error.rfind("cannot load the tools: ", 0), 0u) << missing.error;
  EXPECT_NE(missing.error.find("libdovr-no-such-library.so.7"), std::string::npos) << missing.error;

  common::dynlib::Libraries maths = common::dynlib::open("maths", {"libm.so.6"});
  EXPECT_EQ(maths.find("dovr_no_such_function"), nullptr);
  // A second miss must leave the error alone, so the check below still names the first function.
  EXPECT_EQ(maths.find("dovr_nor_this_one"), nullptr);
  EXPECT_EQ(maths.error, "cannot load maths: no function dovr_no_such_function");
  // A recorded error does not stop later lookups from succeeding.
  EXPECT_NE(maths.find("cbrt"), nullptr);
}

}  // namespace dynlib_test
