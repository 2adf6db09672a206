/*
 * Exercises the flag through a scoped guard, a copied flag, a moved guard and a nested borrow.
 */
#include "common/borrow_flag.h"

#include <gtest/gtest.h>

namespace borrow_flag_test {

namespace {

TEST(BorrowFlag, GuardsReleaseAndNestedUseAsserts) {
  common::BorrowFlag flag;
  {
    auto guard = flag.borrow_mut();
    EXPECT_TRUE(flag.held());
    const common::BorrowFlag copy = flag;
    EXPECT_FALSE(copy.held());
  }
  EXPECT_FALSE(flag.held());
  {
    auto first = flag.borrow_mut();
    // The move nulls the pointer in `first`, so only `moved` clears the flag at the end of the
    // block.
    auto moved = std::move(first);
    EXPECT_TRUE(flag.held());
  }
  EXPECT_FALSE(flag.held());
  EXPECT_DEBUG_DEATH(
      {
        auto outer = flag.borrow_mut();
        auto inner = flag.borrow_mut();
      },
      "nested mutable use");
}

}  // namespace

}  // namespace borrow_flag_test
