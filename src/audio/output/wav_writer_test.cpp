// The WAV writer: header and samples, and an empty range of samples.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "audio/output/wav_writer.h"
#include "common/test_dir.h"

namespace wav_writer_test {

namespace {

namespace fs = std::filesystem;

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WavWriter, EmptyAndShortRanges) {
  const common::testing::TestDir dir("dovr-wav-writer");
  const fs::path p = dir / "out.wav";
  {
    audio::output::WavWriter wav;
    ASSERT_EQ(wav.open(p, 2, 44100, 1), "");
    ASSERT_EQ(wav.write({}), "");
    ASSERT_EQ(wav.write(std::vector<float>{1.0f, -2.0f}), "");
    ASSERT_EQ(wav.write({}), "");
    ASSERT_EQ(wav.close(), "");
  }
  const std::string b = bytes_of(p);
  ASSERT_EQ(b.size(), 48u);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(b.substr(36, 4), "data");
  EXPECT_EQ(b[40], 4);  // one stereo frame of 16-bit samples
  EXPECT_EQ(b.substr(44), std::string("\xff\x7f\x01\x80", 4));  // 32767, then -32767
}

}  // namespace

}  // namespace wav_writer_test
