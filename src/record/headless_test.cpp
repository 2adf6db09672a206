// Clip rendering without a GPU: the checks made before any work, frame counts and names,
// the choice of driver, and the clip's ticks over the model and a fake sound.

#include "record/headless.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/test_dir.h"
#include "common/test_temporaries.h"
#include "record/stage.h"

namespace headless_test {

namespace {

namespace headless = record::headless;
using headless::DriverKind;

// Built once and shared by the tests; model hands out clones because clip_model consumes its
// world.
const world::World& shipped() {
  static const world::World world = world::World::dovr();
  return world;
}

// ADD_FAILURE records the stager's text without stopping, and std::get then throws on the wrong
// alternative, which ends the test.
app::App model(std::string_view name) {
  auto made = headless::clip_model(name, shipped().clone());
  if (auto* error = std::get_if<std::string>(&made)) ADD_FAILURE() << name << ": " << *error;
  return std::move(std::get<app::App>(made));
}

// Leaves the defaults of 1920x1080, 30 fps and 5 s. The folder "clips" is relative, so the tests
// that render set out_dir to a scratch folder.
headless::Request request(std::string scenario = "ride") {
  headless::Request r;
  r.out_dir = "clips";
  r.scenario = std::move(scenario);
  return r;
}

// Rows with several faults pin the order of the checks: 320x0 with 25 fps, a start of -1, no
// length and the name "a/b" must report the size alone.
TEST(HeadlessCheck, RefusesBadRequestsInOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // frames_png comes last with a default, so the MP4 rows can leave it out.
  struct Case {
    frame::Size size;
    uint32_t fps;
    float from;
    float seconds;
    std::string scenario;
    std::string text;  // empty: accepted
    bool frames_png = false;
  };
  // The limits are spelled out as numbers, not taken from the constants, so a changed limit fails
  // here.
  const std::string h264 =
      ": H.264 needs both sides even and from 16 to 3840, at most 3840x2160 or 2160x3840";
  // Most limits are tried from both sides. 16x3840 passes because the long side may be 3840, while
  // 2162x2162 fails although neither side exceeds 3840: the shorter side may be at most 2160.
  // 86400.01f is stored as 86400.0078125, the next float above the limit, and prints as 86400.01.
  // The explicit length 6 keeps the zero byte inside the name, where a plain literal would end at
  // "ride".
  const std::vector<Case> cases = {
      {{320, 180}, 30, 0, 2, "ride", ""},
      {{0, 180}, 30, 0, 2, "ride", "--size needs a nonzero width and height"},
      {{320, 0}, 25, -1, 0, "a/b", "--size needs a nonzero width and height"},
      {{321, 181}, 30, 0, 2, "ride", "--size 321x181" + h264},  // odd sides, as the clip format has it
      {{17, 16}, 30, 0, 2, "ride", "--size 17x16" + h264},
      {{320, 181}, 30, 0, 2, "ride", "--size 320x181" + h264},
      {{3839, 2160}, 30, 0, 2, "ride", "--size 3839x2160" + h264},
      {{321, 181}, 30, 0, 2, "ride", "", true},
      {{4, 4}, 25, -1, 0, "ride", "--size 4x4" + h264},
      {{16, 2}, 30, 0, 2, "ride", "--size 16x2" + h264},
      {{15, 16}, 30, 0, 2, "ride", "--size 15x16" + h264},
      {{16, 16}, 30, 0, 2, "ride", ""},
      {{3840, 2160}, 30, 0, 2, "ride", ""},
      {{2160, 3840}, 30, 0, 2, "ride", ""},
      {{16, 3840}, 30, 0, 2, "ride", ""},
      {{3841, 2160}, 30, 0, 2, "ride", "--size 3841x2160" + h264},
      {{2160, 3842}, 30, 0, 2, "ride", "--size 2160x3842" + h264},
      {{2162, 2162}, 30, 0, 2, "ride", "--size 2162x2162" + h264},
      {{4000, 2000}, 30, 0, 2, "ride", "--size 4000x2000" + h264},
      {{4, 4}, 30, 0, 2, "ride", "", true},  // PNG frames take any size the GPU takes
      {{4000, 2000}, 30, 0, 2, "ride", "", true},
      {{0, 4}, 30, 0, 2, "ride", "--size needs a nonzero width and height", true},
      {{320, 180}, 25, -1, 0, "ride", "--fps must divide 60, not 25"},
      {{320, 180}, 0, 0, 2, "ride", "--fps must divide 60, not 0"},
      {{320, 180}, 60, 0, 2, "ride", ""},
      {{320, 180}, 1, 0, 2, "ride", ""},
      {{320, 180}, 30, -1, 0, "ride", "--from needs zero or more seconds, not -1"},
      {{320, 180}, 30, nan, 2, "ride", "--from needs zero or more seconds, not NaN"},
      {{320, 180}, 30, inf, 2, "ride", "--from needs zero or more seconds, not inf"},
      {{320, 180}, 30, -0.0f, 2, "ride", ""},
      {{320, 180}, 30, 86400, 2, "ride", ""},
      {{320, 180}, 30, 86400.01f, 2, "ride", "--from 86400.01 is above 86400"},
      {{320, 180}, 30, 1e9f, -1, "ride", "--from 1000000000 is above 86400"},
      {{320, 180}, 30, 0.5f, 0, "ride", "--seconds needs a positive number, not 0"},
      {{320, 180}, 30, 0, -2.5f, "ride", "--seconds needs a positive number, not -2.5"},
      {{320, 180}, 30, 0, nan, "ride", "--seconds needs a positive number, not NaN"},
      {{320, 180}, 30, 0, inf, "ride", "--seconds needs a positive number, not inf"},
      {{320, 180}, 30, 0, 0.01f, "ride", ""},
      {{320, 180}, 30, 0, 86400, "ride", ""},
      {{320, 180}, 30, 0, 86400.5f, "ride", "--seconds 86400.5 is above 86400"},
      {{320, 180}, 30, 0, 1e9f, "ride-../x", "--seconds 1000000000 is above 86400"},
      {{320, 180}, 30, 0, 2, "ride-../x", "unknown scenario ride-../x"},
      {{320, 180}, 30, 0, 2, "story/x", "unknown scenario story/x"},
      {{320, 180}, 30, 0, 2, "..-pad", "unknown scenario ..-pad"},
      {{320, 180}, 30, 0, 2, "a\\b-pad", "unknown scenario a\\b-pad"},
      {{320, 180}, 30, 0, 2, std::string("ride\0x", 6), "unknown scenario " + std::string("ride\0x", 6)},
      {{320, 180}, 30, 0, 2, "no-such-thing", ""},  // staging's own text comes later
  };
  for (const Case& c : cases) {
    headless::Request r = request(c.scenario);
    r.size = c.size;
    r.fps = c.fps;
    r.from = c.from;
    r.seconds = c.seconds;
    r.frames_png = c.frames_png;
    // An accepted request gives nullopt, which value_or turns into the empty text of the table.
    EXPECT_EQ(headless::check(r).value_or(""), c.text)
        << c.scenario << " " << c.size.width << "x" << c.size.height;
  }
}

TEST(HeadlessCheck, BadRequestsFailBeforeAnyWork) {
  const common::testing::TestDir scratch("dovr-headless-refused");
  // Not created here, so that its absence afterwards shows that the check came before the folders
  // were made.
  const std::filesystem::path dir = scratch / "clips";
  headless::Request r = request("ride-../x");
  r.out_dir = dir;
  const auto written = headless::render_clip(r);
  ASSERT_TRUE(std::holds_alternative<std::string>(written));
  EXPECT_EQ(std::get<std::string>(written), "unknown scenario ride-../x");
  EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(HeadlessCounts, FramesSkipsAndFileNames) {
  EXPECT_EQ(headless::frame_count(5, 30), 150u);
  EXPECT_EQ(headless::frame_count(2, 30), 60u);
  EXPECT_EQ(headless::frame_count(0.01f, 30), 1u);  // round(0.3) = 0, raised to 1
  EXPECT_EQ(headless::frame_count(0.05f, 30), 2u);  // round(1.5) = 2
  EXPECT_EQ(headless::frame_count(1, 60), 60u);
  // 1e30 * 60 is far above the range of uint32_t and must saturate, as a plain cast would be
  // undefined.
  EXPECT_EQ(headless::frame_count(1e30f, 60), std::numeric_limits<uint32_t>::max());

  // Zero stays zero, where frame_count would raise it to 1.
  EXPECT_EQ(headless::skip_ticks(0), 0u);
  EXPECT_EQ(headless::skip_ticks(-0.0f), 0u);
  EXPECT_EQ(headless::skip_ticks(0.5f), 30u);
  EXPECT_EQ(headless::skip_ticks(1e30f), std::numeric_limits<uint32_t>::max());

  EXPECT_EQ(headless::frame_file_name(0), "frame-000000.png");
  EXPECT_EQ(headless::frame_file_name(42), "frame-000042.png");
  EXPECT_EQ(headless::frame_file_name(999999), "frame-999999.png");
  // Six digits are the least width, not a limit: the number grows to seven instead of being cut.
  EXPECT_EQ(headless::frame_file_name(1000000), "frame-1000000.png");
}

// "trailer" lacks the dash and "rider" is a whole segment of its own, so both stay idle. Both
// spellings of the crash site name a mission and get the autopilot.
TEST(HeadlessDriver, ChosenByName) {
  const std::vector<std::pair<std::string, DriverKind>> cases = {
      {"trailer-roll", DriverKind::Trailer},
      {"trailer-", DriverKind::Trailer},
      {"trailer", DriverKind::Idle},
      {"story", DriverKind::Autopilot},
      {"crash-site", DriverKind::Autopilot},
      {"crashsite", DriverKind::Autopilot},
      {"ride", DriverKind::Cruise},
      {"ride-dusk", DriverKind::Cruise},
      {"boost", DriverKind::Cruise},
      {"rider", DriverKind::Idle},
      {"foot", DriverKind::Walk},
      {"foot-road", DriverKind::Walk},
      {"title", DriverKind::Idle},
      {"roll-10", DriverKind::Idle},
  };
  for (const auto& [name, kind] : cases) {
    EXPECT_EQ(headless::driver_kind(name), kind) << name;
  }
}

TEST(HeadlessRgba, AlphaBecomesOpaque) {
  stillcap::Image image;
  image.width = 2;
  image.height = 1;
  image.stride = 2;
  // One transparent and one half-transparent pixel: the colours must come through unscaled, with
  // 200 staying 200 at alpha 128.
  image.pixels = {{10, 20, 30, 0}, {200, 100, 50, 128}};
  EXPECT_EQ(headless::rgba(image), (std::vector<uint8_t>{10, 20, 30, 255, 200, 100, 50, 255}));
}

// Counts the calls the clip makes and sounds a ramp.
class FakeSound final : public headless::Sound {
 public:
  // The counter belongs to the test, since the clip takes the fake over and destroys it; the
  // counter must outlive the clip.
  explicit FakeSound(int* updates) : updates_(updates) {}
  void react(const app::AppEvent&, const app::App&) override {}
  void update(const app::App&, float dt) override {
    // Checks the tick length in each test that uses the fake.
    EXPECT_FLOAT_EQ(dt, 1.0f / 60.0f);
    ++*updates_;
  }
  void pull(std::span<float> samples) override {
    // The ramp runs on across calls, so a lost or repeated sample shifts the first value of the
    // next pull.
    for (float& s : samples) s = static_cast<float>(next_++);
  }

 private:
  int* updates_;
  int next_ = 0;
};

TEST(HeadlessClip, EachTickPullsOneTickOfSound) {
  int updates = 0;
  headless::Clip clip(model("ride"), "ride", false, std::make_unique<FakeSound>(&updates));
  const std::vector<float> first = clip.step();
  const std::vector<float> second = clip.step();
  // 735 stereo frames of two samples. The second tick must therefore start at 1470, right after
  // the first tick's last value of 1469.
  ASSERT_EQ(first.size(), 1470u);
  ASSERT_EQ(second.size(), 1470u);
  EXPECT_EQ(first.front(), 0.0f);
  EXPECT_EQ(second.front(), 1470.0f);
  EXPECT_EQ(updates, 2);

  // Without a sound the buffer keeps its full length and holds zeros, so the silence still takes
  // up time.
  headless::Clip silent(model("title"), "title", false, nullptr);
  const std::vector<float> quiet = silent.step();
  ASSERT_EQ(quiet.size(), 1470u);
  for (const float s : quiet) ASSERT_EQ(s, 0.0f);
}

TEST(HeadlessClip, CruiseRidesForward) {
  app::App staged = model("ride");
  // Copied before the model is moved into the clip.
  const vector::Vector start = staged.session.bike.position;
  headless::Clip clip(std::move(staged), "ride", false, nullptr);
  // Two seconds of ticks.
  for (int i = 0; i < 120; ++i) clip.step();
  const vector::Vector end = clip.app().session.bike.position;
  EXPECT_GT(std::hypot(end.x - start.x, end.y - start.y), 5.0f);
}

TEST(HeadlessClip, TrailerSayHoldsTheStagedCamera) {
  app::App staged = model("trailer-say-sol");
  const vector::Vector eye = staged.session.camera.eye;
  const vector::Vector target = staged.session.camera.target;
  headless::Clip clip(std::move(staged), "trailer-say-sol", false, nullptr);
  // Compared after each tick and without a tolerance: step writes the stored values back, so any
  // drift means that the camera was not held.
  for (int i = 0; i < 200; ++i) {
    clip.step();
    const app::ChaseCamera& camera = clip.app().session.camera;
    ASSERT_EQ(camera.eye, eye) << i;
    ASSERT_EQ(camera.target, target) << i;
  }
}

TEST(HeadlessClip, StoryStartsANewGameThatTheBotPlays) {
  app::App game = model("story");
  ASSERT_EQ(game.screen, app::Screen::Playing);
  // With a mission running from the start, the clip takes its input from the autopilot's mission
  // play and not from its ride to the next start.
  ASSERT_TRUE(game.mission_running());
  ASSERT_FALSE(game.session.dialogue.empty());
  const vector::Vector start = game.session.walker.position;
  headless::Clip clip(std::move(game), "story", false, nullptr);
  // Ten seconds of ticks, enough for the dialogue to clear and the walk to begin.
  for (int i = 0; i < 600; ++i) clip.step();
  // The opening lines were read and the rider set off on foot.
  EXPECT_TRUE(clip.app().session.dialogue.empty());
  const vector::Vector end = clip.app().session.walker.position;
  EXPECT_GT(std::hypot(end.x - start.x, end.y - start.y), 10.0f);
}

// The sound is made only for MP4 clips with effects, and hears every tick of the clip:
// the warm-up does not tick, the skip and the frames do.
TEST(HeadlessRender, TheSoundFollowsEveryTickOfAnMp4Clip) {
  const common::testing::TestDir scratch("dovr-headless-sound");
  const std::filesystem::path dir = scratch / "clips";
  int made = 0;
  int updates = 0;
  // Counts how often a sound is made, apart from how often it is updated.
  const headless::SoundFactory factory = [&](const app::App&) -> std::unique_ptr<headless::Sound> {
    ++made;
    return std::make_unique<FakeSound>(&updates);
  };
  headless::Request r = request("ride");
  r.out_dir = dir;
  r.size = {64, 36};
  r.seconds = 0.2f;  // 6 frames, 12 ticks
  r.from = 0.1f;     // 6 ticks skipped

  const auto clip = headless::render_clip(r, factory);
  // The error text is read only when the assertion fails, when the variant does hold a string.
  ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(clip)) << std::get<std::string>(clip);
  EXPECT_EQ(std::get<std::filesystem::path>(clip), dir / "ride.mp4");
  EXPECT_GT(std::filesystem::file_size(dir / "ride.mp4"), 0u);
  EXPECT_EQ(made, 1);
  // 6 skipped ticks and 6 frames of 2 ticks make 18. The 30 warm-up updates would show up here if
  // they reached the sound.
  EXPECT_EQ(updates, 18);

  // Replaced, not refused, when it exists already.
  r.seconds = 0.1f;
  EXPECT_TRUE(std::holds_alternative<std::filesystem::path>(headless::render_clip(r, factory)));

  // Each round has a single reason for silence: the MP4 has its effects turned off, and the PNG
  // run leaves them on but takes no sound.
  for (const bool png : {false, true}) {
    headless::Request quiet = r;
    quiet.frames_png = png;
    quiet.no_effects = !png;
    made = 0;
    const auto written = headless::render_clip(quiet, factory);
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(written))
        << std::get<std::string>(written);
    EXPECT_EQ(made, 0) << png;
  }
  // 0.1 s at 30 fps is 3 frames, numbered 0 to 2.
  EXPECT_TRUE(std::filesystem::exists(dir / "ride" / "frame-000002.png"));
  EXPECT_FALSE(std::filesystem::exists(dir / "ride" / "frame-000003.png"));
}

// Asked between frames: true from the third question on.
int g_questions = 0;
// Request::interrupted is a plain function pointer and can carry no state, so the counter is
// global and is set to 0 before a run.
bool third_question() { return ++g_questions >= 3; }

// A run stopped between frames drops its clip: an earlier one stays as it was, and PNG
// frames of the unfinished run are not kept.
TEST(HeadlessRender, AnInterruptedRunLeavesThePathAsItWas) {
  const common::testing::TestDir scratch("dovr-headless-stop");
  const std::filesystem::path& dir = scratch.path();
  // Not a video at all: any write to the path would change the text that is read back below.
  std::ofstream(dir / "ride.mp4") << "earlier";
  for (const bool png : {false, true}) {
    headless::Request r = request("ride");
    r.out_dir = dir;
    r.size = {64, 36};
    r.seconds = 0.2f;  // 6 frames
    r.frames_png = png;
    // With no skip, the questions come before frames 0, 1 and 2, so two frames are finished before
    // the run stops with four to go.
    r.interrupted = third_question;
    g_questions = 0;
    const auto clip = headless::render_clip(r, {});
    ASSERT_TRUE(std::holds_alternative<std::string>(clip)) << png;
    EXPECT_EQ(std::get<std::string>(clip), "interrupted") << png;
    std::ifstream in(dir / "ride.mp4");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier") << png;
    EXPECT_EQ(common::testing::names_in(dir), std::set<std::string>{"ride.mp4"}) << png;  // no temporary
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "ride"));
}

// A frame's name that a folder of the user's holds in DIR/NAME fails the run before it renders
// a frame, naming both; the earlier frames and the user's entries stay.
TEST(HeadlessRender, AFrameNameTakenByAFolderFailsBeforeRendering) {
  const common::testing::TestDir scratch("dovr-headless-taken");
  const std::filesystem::path frames = scratch.path() / "ride";
  // The folder takes the name of a frame, and the file put inside it is the user's content that
  // must not be lost.
  std::filesystem::create_directories(frames / "frame-000003.png");
  std::ofstream(frames / "frame-000003.png" / "keep.txt") << "mine";
  std::ofstream(frames / "notes.txt") << "mine";
  // Number 3 is left out because the folder holds that name.
  for (const uint32_t i : {0u, 1u, 2u, 4u}) std::ofstream(frames / headless::frame_file_name(i)) << "earlier";
  const std::set<std::string> before = common::testing::names_in(frames);
  headless::Request r = request("ride");
  r.out_dir = scratch.path();
  r.size = {32, 18};
  r.seconds = 0.2f;  // 6 frames, frame 3 among them
  r.frames_png = true;
  r.interrupted = third_question;  // asked before every frame
  g_questions = 0;
  const auto clip = headless::render_clip(r, {});
  ASSERT_TRUE(std::holds_alternative<std::string>(clip));
  EXPECT_EQ(std::get<std::string>(clip),
            "replacing " + frames.string() + ": frame-000003.png: Is a directory");
  // No question was asked, so the failure came before the frame loop; the first frame would have
  // asked one.
  EXPECT_EQ(g_questions, 0);
  EXPECT_EQ(common::testing::names_in(frames), before);
  // The names alone would not show an overwritten file, so the content of one is read as well.
  std::ifstream in(frames / "frame-000004.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier");
}

// Width and height from a PNG's header.
std::pair<uint32_t, uint32_t> png_size(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A PNG starts with an 8-byte signature, then the 4-byte length and 4-byte type of its first
  // chunk, so the width lies at byte 16 and the height at 20. A missing or short file leaves zeros
  // and so never matches an expected size.
  std::vector<unsigned char> head(24);
  in.read(reinterpret_cast<char*>(head.data()), 24);
  // Big-endian. Each byte is widened before the shift, since a byte promoted to int could overflow
  // when shifted by 24.
  const auto word = [&](std::size_t at) {
    return uint32_t{head[at]} << 24 | uint32_t{head[at + 1]} << 16 | uint32_t{head[at + 2]} << 8 |
           uint32_t{head[at + 3]};
  };
  return {word(16), word(20)};
}

// Every name in the folder with the size of the PNG it holds.
std::map<std::string, std::pair<uint32_t, uint32_t>> frames_in(const std::filesystem::path& dir) {
  std::map<std::string, std::pair<uint32_t, uint32_t>> frames;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // Keyed by name, so the order in which the folder is listed does not matter.
    frames[entry.path().filename().string()] = png_size(entry.path());
  }
  return frames;
}

// The expected content of a folder after a run. Comparing it with frames_in catches missing
// frames, extra names and frames left from a run of another size.
std::map<std::string, std::pair<uint32_t, uint32_t>> frames_of(uint32_t count, uint32_t width,
                                                               uint32_t height) {
  std::map<std::string, std::pair<uint32_t, uint32_t>> frames;
  for (uint32_t i = 0; i < count; ++i) frames[headless::frame_file_name(i)] = {width, height};
  return frames;
}

// Global for the same reason as the question counter: the callback is a plain function pointer. A
// list also shows a second call.
std::vector<std::filesystem::path> g_written;
void note_written(const std::filesystem::path& path) { g_written.push_back(path); }

// DIR/NAME holds exactly the frames of the last run that finished: a rerun with fewer
// frames leaves only its own, a stopped or failing one leaves the earlier ones, and no run
// leaves its own folder behind (nor keeps one of a writer that is gone).
TEST(HeadlessRender, AFramesPngRerunLeavesOnlyItsOwnFrames) {
  const common::testing::TestDir scratch("dovr-headless-frames");
  const std::filesystem::path& dir = scratch.path();
  const std::filesystem::path frames = dir / "ride";
  // A child that has exited and been waited for gives a process number that no longer runs, which
  // the stale folder's name needs.
  const pid_t gone = ::fork();
  // _exit skips the exit handlers and buffered output that the child has inherited from the test
  // process.
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  // Named as a run's own folder, hidden and with its writer's process number. The first run has to
  // sweep it away, which only_frames_left then shows.
  const std::filesystem::path stale = dir / (".ride." + std::to_string(gone) + ".abc123");
  std::filesystem::create_directories(stale);
  std::ofstream(stale / "frame-000000.png") << "stale";

  // Clears both globals, so the counts and paths seen afterwards belong to this run alone. Runs
  // differ in size so that their frames can be told apart.
  const auto run = [&](frame::Size size, float seconds, bool (*interrupted)() = nullptr) {
    headless::Request r = request("ride");
    r.out_dir = dir;
    r.size = size;
    r.seconds = seconds;
    r.frames_png = true;
    r.interrupted = interrupted;
    r.written = note_written;
    g_questions = 0;
    g_written.clear();
    return headless::render_clip(r, {});
  };
  // The listing includes hidden names, so a run's folder left behind would appear beside "ride".
  const auto only_frames_left = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"ride"});
  };

  auto first = run({64, 36}, 0.2f);  // 6 frames
  ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(first)) << std::get<std::string>(first);
  EXPECT_EQ(frames_in(frames), frames_of(6, 64, 36));
  only_frames_left();

  // Frames 3 to 5 of the first run have to vanish, and the new size proves that 0 to 2 were
  // replaced.
  auto fewer = run({32, 18}, 0.1f);  // 3 frames
  ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(fewer)) << std::get<std::string>(fewer);
  EXPECT_EQ(std::get<std::filesystem::path>(fewer), frames);
  EXPECT_EQ(g_written, std::vector<std::filesystem::path>{frames});
  EXPECT_EQ(frames_in(frames), frames_of(3, 32, 18));
  only_frames_left();

  // Stopped after two larger frames; neither they nor a call to written may reach the outside.
  auto stopped = run({64, 36}, 0.2f, third_question);
  ASSERT_TRUE(std::holds_alternative<std::string>(stopped));
  EXPECT_EQ(std::get<std::string>(stopped), "interrupted");
  EXPECT_TRUE(g_written.empty());
  EXPECT_EQ(frames_in(frames), frames_of(3, 32, 18));
  only_frames_left();

  // A disk that takes no more than a few bytes per file.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  // Only the soft limit is lowered. Keeping the hard one lets the test raise it again without
  // privileges.
  const rlimit small{64, limit.rlim_max};
  // A write past the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
  // the write fails with an error that the run can report.
  void (*const was)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit and the handler are restored before the assertions, because a failing ASSERT returns
  // at once and would leave both in force for later tests.
  auto failed = run({64, 36}, 0.2f);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, was);
  ASSERT_TRUE(std::holds_alternative<std::string>(failed));
  // The text names the frame under DIR/NAME, not in the hidden folder where the write really
  // failed.
  EXPECT_EQ(std::get<std::string>(failed),
            "failed to write " + (frames / "frame-000000.png").string() + ": File too large");
  EXPECT_EQ(frames_in(frames), frames_of(3, 32, 18));
  only_frames_left();
}

}  // namespace

}  // namespace headless_test
