#pragma once
// A test fixture with a headless device (llvmpipe here): any error the device reports fails
// the test.

#include <gtest/gtest.h>

#include "gpu/testing.h"

namespace splats::render::scenes {

class HeadlessGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = gpu::testing::headless();
    ASSERT_TRUE(h.ok()) << h.error();
    gpu_ = *h;
  }
  void TearDown() override {
    if (gpu_.errors) {
      EXPECT_TRUE(gpu_.errors->empty()) << "first error: " << gpu_.errors->front();
    }
  }

  gpu::testing::Headless gpu_;
};

}  // namespace splats::render::scenes
