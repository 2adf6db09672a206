/*
 * Checks that a generation refused at its start reports the same failure at every poll, gives no
 * progress and leaves no file behind. The fixture takes the service key out of the environment
 * around each test, so the outcome does not depend on the machine's own settings.
 */
#include "rider/generate.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "rider/test_support.h"

namespace rider {
namespace generate_test {
namespace {

using testing::DataHome;
namespace fs = std::filesystem;

// Every poll of a refused start gives its message again, and the refusal touched no file.
void expect_refused(create::GenerateJob& job, const std::string& message) {
  // Polled twice, since a message moved out by the first poll would be missing from the second.
  for (int poll = 0; poll < 2; ++poll) {
    const viggle::job::JobStatus status = job.poll();
    ASSERT_TRUE(std::holds_alternative<viggle::job::JobStatus::Failed>(status.value));
    EXPECT_EQ(std::get<viggle::job::JobStatus::Failed>(status.value).message, message);
  }
  EXPECT_EQ(job.progress(), std::nullopt);
}

class RiderGeneration : public DataHome {
 protected:
  void SetUp() override {
    DataHome::SetUp();
    if (const char* old = std::getenv("VIGGLE_API_KEY")) key_ = old;
    // Without this, a real key in the environment could turn the expected refusal into a started
    // job.
    unsetenv("VIGGLE_API_KEY");
  }
  void TearDown() override {
    // A variable that was unset stays unset; one set to an empty string is restored as empty.
    if (key_) setenv("VIGGLE_API_KEY", key_->c_str(), 1);
    DataHome::TearDown();
  }
  std::optional<std::string> key_;
};

TEST_F(RiderGeneration, ABadKeyIsRefusedAtEveryPoll) {
  for (const char* key : {"my rider", "", "../x"}) {
    create::GenerateJob job = create::GenerateJob::start(home_ / "me.jpg", key);
    expect_refused(job, "'" + std::string(key) + "' is not a usable rider key; use letters, digits, - and _");
  }
  EXPECT_FALSE(fs::exists(home_ / "dovr-racing"));
}

TEST_F(RiderGeneration, NoServiceKeyAnywhereIsRefusedAtEveryPoll) {
  create::GenerateJob job = start_generation(home_ / "me.jpg", "Ada");
  const fs::path settings = home_ / "dovr-racing" / "settings-secret.txt";
  expect_refused(job, "no API key: put viggle_api_key = ... in " + settings.string() +
                          " (mode 0600) or set VIGGLE_API_KEY");
  EXPECT_FALSE(fs::exists(riders() / "Ada.vsplat"));
}

}  // namespace
}  // namespace generate_test
}  // namespace rider
