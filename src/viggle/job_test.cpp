/*
 * Tests the generation job from its start to the installed file, and the polling of its channel
 * alone. The loopback tests script a local TestServer with the answers to the upload, the status
 * requests, the export and the file, run a real job against it, and then compare the final text,
 * the number of requests and what lies on disk. The number of requests shows how far a job got
 * before it stopped. Cases that need a memory limit or a peak figure run in a child process. The
 * last tests fill a channel by hand, without a thread or a server.
 */
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "common/test_afresh.h"
#include "common/test_child.h"
#include "common/test_dir.h"
#include "common/test_guard.h"
#include "common/test_temporaries.h"
#include "viggle/job.h"
#include "viggle/limits.h"
#include "viggle/test_server.h"
#include "vsplat/decode.h"
#include "vsplat/test_files.h"

namespace viggle::job {
namespace job_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Answer;
using testing::Gate;
using testing::TestServer;

const char* const kPhoto = DOVR_TEST_SOURCE_DIR "/testdata/me.jpg";

// Gives an empty string for a file that cannot be opened, so a test can compare in a loop while
// the file is still to come.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A small character in the real format, since the job installs only what the .vsplat reader
// accepts.
std::string rider_bytes() {
  const auto bytes = vsplat::encode::encode(vsplat::testing::small_character());
  return {bytes.begin(), bytes.end()};
}

// A negative progress leaves the field out: ("processing", 40) gives
// {"id":"c1","status":"processing","progress":40}, and ("processing") ends after the status.
std::string status_answer(const char* status, int progress = -1) {
  std::string s = std::string(R"({"id":"c1","status":")") + status + "\"";
  if (progress >= 0) s += ",\"progress\":" + std::to_string(progress);
  return s + "}";
}

// Answers the upload. Its id, c1, is what the job puts into the later paths and into its error
// texts.
const Answer kCreated{200, R"({"id":"c1","status":"queued","type":"vsplat"})"};
// The server puts its own address in place of {base}, so the download comes back to the same
// script as one more request.
const Answer kExport{200, R"({"id":"c1","status":"ready","vsplat_url":"{base}/files/c1.vsplat"})"};

// Each test gets its own scratch folder and a client that may use plain http on the loopback
// address.
class GenerateJobLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing photo would otherwise show up as an odd failure of every job below.
    ASSERT_TRUE(fs::is_regular_file(kPhoto)) << "missing " << kPhoto;
    ::unsetenv("VIGGLE_API_KEY");
    dir_ = scratch_.path();
  }

  // The limit is a guard against a hang, long enough for a loaded machine.
  Generation generation(std::chrono::nanoseconds interval = 1ms, std::chrono::nanoseconds limit = 60s) const {
    // A poll interval of 1 ms keeps the tests fast; the 5 s that Generation::make sets would
    // dominate them.
    return Generation{kPhoto, target(), "Ada", interval, limit};
  }
  // The riders folder does not exist at first, so a successful job also proves that download_whole
  // creates it.
  fs::path target() const { return dir_ / "riders" / "Ada.vsplat"; }

  static Client client_for(const TestServer& server, std::string key = "testkey") {
    return Client::make(std::move(key), Options{server.base(), true});
  }

  // Polls as the game does, once a millisecond, until the job ends (or a minute has gone: a
  // guard against a hang, long enough for a loaded machine).
  static JobStatus finish(GenerateJob& job) {
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      JobStatus s = job.poll();
      // After a minute the status returned is still Working, which failure() shows as "(not
      // failed)" and the caller's expectation reports.
      if (!std::holds_alternative<JobStatus::Working>(s.value) || std::chrono::steady_clock::now() > give_up) {
        return s;
      }
      std::this_thread::sleep_for(1ms);
    }
  }

  // Always gives a text, so a comparison that fails prints what the job said, or that it did not
  // fail.
  static std::string failure(const JobStatus& s) {
    const auto* failed = std::get_if<JobStatus::Failed>(&s.value);
    return failed ? failed->message : "(not failed)";
  }

  common::testing::TestDir scratch_{"dovr-viggle-job"};
  fs::path dir_;
};

// Follows one job through six exchanges: the upload, three status requests, the export and the
// file. The second status has no percentage, to show that this is no obstacle.
TEST_F(GenerateJobLoopback, WholeGenerationInstallsTheFile) {
  const std::string bytes = rider_bytes();
  TestServer server({kCreated, {200, status_answer("processing", 40)}, {200, status_answer("processing")},
                     {200, status_answer("ready", 100)}, kExport, {200, bytes}});
  GenerateJob job = GenerateJob::start(client_for(server), generation());
  const JobStatus first = job.poll();
  EXPECT_TRUE(std::holds_alternative<JobStatus::Working>(first.value));

  const JobStatus done = finish(job);
  const auto* finished = std::get_if<JobStatus::Finished>(&done.value);
  ASSERT_TRUE(finished) << failure(done);
  EXPECT_EQ(finished->path, target());
  EXPECT_EQ(read_file(target()), bytes);
  // The temporary's name begins with the target's name and a dot, so this finds a download left
  // behind beside the installed file.
  for (const std::string& name : common::testing::names_in(dir_ / "riders")) {
    EXPECT_FALSE(name.starts_with("Ada.vsplat.")) << name;  // no partial left
  }
  EXPECT_EQ(job.progress(), 100);
  // Sticky: the same result again.
  EXPECT_EQ(std::get<JobStatus::Finished>(job.poll().value).path, target());

  const auto r = server.requests();
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0].method, "POST");
  EXPECT_EQ(r[0].target, "/v1/characters");
  // The upload, a status request and the export request carry the key.
  for (const auto& request : {r[0], r[1], r[4]}) EXPECT_EQ(request.header("Authorization"), "Bearer testkey");
  // The file's address comes out of an answer and may point to another host, so the key must not
  // go with that request.
  EXPECT_FALSE(r[5].header("Authorization"));
  std::size_t at = 0;
  for (const char* part : {"name=\"image\"; filename=\"me.jpg\"", "name=\"type\"\r\n\r\nvsplat\r\n",
                           "name=\"enhance\"\r\n\r\ntrue\r\n", "name=\"joint_set\"\r\n\r\nbody\r\n",
                           "name=\"name\"\r\n\r\nAda\r\n"}) {
    // Each search starts where the part before was found, so the loop checks the order of the
    // form's fields as well as their presence.
    const auto found = r[0].body.find(part, at);
    ASSERT_NE(found, std::string::npos) << part;
    at = found;
  }
  // The photo's bytes must appear in the form unchanged, zero bytes included, which is why both
  // sides are std::string.
  EXPECT_NE(r[0].body.find(read_file(kPhoto)), std::string::npos);
  EXPECT_EQ(r[1].target, "/v1/characters/c1");
  EXPECT_EQ(r[4].target, "/v1/characters/c1/export?download_type=vsplat");
}

// Each case scripts the answers up to the failing one and gives the text the user sees. The
// request count includes the upload: a failure found in the first status answer makes 2, one found
// in the downloaded file makes 4.
TEST_F(GenerateJobLoopback, FailuresGiveTheirTexts) {
  struct Case {
    const char* what;
    std::vector<Answer> script;
    const char* text;
    std::size_t requests;
  };
  // Two parts failed for different reasons. The text must come from the vsplat part, the one that
  // was asked for, though the glb part stands first.
  const std::string failed_both =
      R"({"id":"c1","status":"failed","glb":{"status":"failed","error":{"code":"g","message":"glb"}},)"
      R"("vsplat":{"status":"failed","error":{"code":"bad_photo","message":"no face found"}}})";
  // The bound is a logarithm: e to the power of 30 is about 1.07e+13, the figure in the expected
  // text.
  const auto undrawable = vsplat::testing::with_bounds("scale", 30, 30);
  const Case cases[] = {
      {"failed", {kCreated, {200, failed_both}}, "c1 failed: bad_photo: no face found", 2},
      {"failed without detail", {kCreated, {200, status_answer("failed")}}, "c1 failed: no detail", 2},
      {"cancelled", {kCreated, {200, status_answer("cancelled")}}, "c1 was cancelled", 2},
      {"unknown spelling waits on",
       {kCreated, {200, status_answer("exploded")}, {200, status_answer("cancelled")}},
       "c1 was cancelled", 3},
      {"refused upload", {{500, R"({"error":{"code":"internal","message":"try later"}})"}}, "500 internal: try later", 1},
      {"odd answer", {{200, R"({"id":"c1"})"}}, "unexpected answer: missing field `status`", 1},
      {"no download", {kCreated, {200, status_answer("ready")}, {200, R"({"id":"c1","status":"ready"})"}},
       "c1 is ready but offers no download", 3},
      {"not a rider", {kCreated, {200, status_answer("ready")}, kExport, {200, "not a character"}},
       "not a readable .vsplat: not a VIGGCHAR bundle", 4},
      {"a rider the renderer cannot draw",
       {kCreated, {200, status_answer("ready")}, kExport, {200, std::string(undrawable.begin(), undrawable.end())}},
       "a splat has a scale of 1.07e+13 m, more than the 64 m the renderer can draw", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestServer server(c.script);
    GenerateJob job = GenerateJob::start(client_for(server), generation());
    const JobStatus s = finish(job);
    EXPECT_EQ(failure(s), c.text);
    // Polling again after the end must repeat the failure and not turn into the text for a closed
    // channel.
    EXPECT_EQ(failure(job.poll()), c.text);
    EXPECT_EQ(server.requests().size(), c.requests);
    // Holds for the last two cases too, where a whole file did arrive but was refused before it
    // reached the target.
    EXPECT_FALSE(fs::exists(target()));
  }
}

// The download of the rider whose header is 100 MiB of "[": the reader refuses it unparsed, the
// job fails with its text, and the next job installs as usual.
TEST_F(GenerateJobLoopback, RefusedDownloadFailsOnlyItsJob) {
  // 100 times 1048576 is 104857600, the length named in the expected text and a hundred times what
  // a header may have.
  const uint32_t length = 100u << 20;
  const std::vector<uint8_t> head = vsplat::testing::container_head(length);
  std::string huge(head.begin(), head.end());
  huge.append(length, '[');
  {
    // Moved into the script, so that the test does not hold a second copy of the 100 MiB.
    TestServer server({kCreated, {200, status_answer("ready")}, kExport, {200, std::move(huge)}});
    GenerateJob job = GenerateJob::start(client_for(server), generation());
    EXPECT_EQ(failure(finish(job)),
              "not a readable .vsplat: malformed header: 104857600 B, more than the 1048576 B a header may have");
  }
  EXPECT_FALSE(fs::exists(target()));
  // The second job uses the same target, so anything the refused one left in the way would show
  // here.
  const std::string bytes = rider_bytes();
  TestServer server({kCreated, {200, status_answer("ready")}, kExport, {200, bytes}});
  GenerateJob job = GenerateJob::start(client_for(server), generation());
  EXPECT_TRUE(std::holds_alternative<JobStatus::Finished>(finish(job).value));
  EXPECT_EQ(read_file(target()), bytes);
}

// A rider whose decoding runs out of memory fails its job with the reason, and the process
// lives on: in a child limited to a little more address space than it holds, the download of
// a header of 1 MiB of "[" (parsed, at about 75 bytes a byte) meets a std::bad_alloc.
TEST_F(GenerateJobLoopback, OutOfMemoryFailsTheJobNotTheProcess) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer reserves far more address space than any limit leaves";
#else
  // Earlier cases' freed heap would serve the allocation that is meant to fail.
  if (common::testing::rerun_afresh()) return;
  // Exactly the longest header allowed: it passes the length check that stops the test above, and
  // so reaches the parser.
  const uint32_t length = vsplat::decode::kMaxHeaderBytes;
  const std::vector<uint8_t> head = vsplat::testing::container_head(length);
  std::string deep(head.begin(), head.end());
  deep.append(length, '[');
  // The limit on address space cannot harm the other tests, because it is set in the child and
  // ends with it. The text comes back through the argument.
  const common::testing::ChildRun run = common::testing::run_in_child([&](std::string& text) {
    ::mallopt(M_ARENA_MAX, 1);  // no arena reserved for the job's thread
    TestServer server({kCreated, {200, status_answer("ready")}, kExport, {200, deep}});
    // Set after the server and the answer exist, so the 40 MiB are left for the job. Parsing 1 MiB
    // at about 75 bytes a byte would need some 75 MiB, so an allocation must fail on the way.
    common::testing::limit_address_space_to_current_plus(40u << 20);
    GenerateJob job = GenerateJob::start(client_for(server), generation());
    text = failure(finish(job));
    return 0;
  });
  ASSERT_TRUE(run.exited && run.status == 0) << run.status;
  const std::string& text = run.text;
  // The text run_guarded builds from the target and not_enough_memory. It also shows that the
  // exception was caught on the job's thread, since one that escaped would have ended the child.
  EXPECT_EQ(text, target().string() + ": Cannot allocate memory");
  EXPECT_FALSE(fs::exists(target()));
#endif
}

// The download is streamed to a temporary beside the target: one stopped at the 512 MiB cap
// holds next to nothing, one of exactly 512 MiB only the file once it is whole; both peak
// under 600 MB in a forked child and leave no temporary behind (under the sanitizers one
// download of 8 MiB, and no figures).
TEST_F(GenerateJobLoopback, DownloadsAreStreamedToATemporary) {
#if defined(__SANITIZE_ADDRESS__)
  const std::vector<std::size_t> lengths{std::size_t{8} << 20};
#else
  // One byte over the cap and exactly at it, the two sides of the comparison in on_body.
  const std::vector<std::size_t> lengths{kFileLimit + 1, kFileLimit};
#endif
  for (const std::size_t length : lengths) {
    SCOPED_TRACE(length);
    // A child for each length, so that the peak of one download does not count towards the other.
    const common::testing::ChildRun run = common::testing::run_in_child([&](std::string& text) {
      Answer file{200, ""};
      file.filler = length;
      file.fill = 'x';
      TestServer server({kCreated, {200, status_answer("ready")}, kExport, file}, 300s);
      GenerateJob job = GenerateJob::start(client_for(server), generation());
      // A loop of its own, because finish() gives up after 60 s, too short for 512 MiB on a slow
      // machine. It ends before the 300 s given to the server.
      const auto give_up = std::chrono::steady_clock::now() + 290s;
      JobStatus s = job.poll();
      while (std::holds_alternative<JobStatus::Working>(s.value) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(1ms);
        s = job.poll();
      }
      // If the loop gave up, this is "(not failed)" and the comparison below fails with it.
      text = failure(s);
      return 0;
    });
    ASSERT_TRUE(run.exited && run.status == 0) << run.status;
    // 536870912 is 512 times 1048576. The longer body is stopped by the HTTP limit; the one at the
    // cap is accepted whole and then refused by the installer, as a run of 'x' is no rider.
    EXPECT_EQ(run.text, length > kFileLimit ? "transport: the answer is longer than 536870912 bytes"
                                            : "not a readable .vsplat: not a VIGGCHAR bundle");
    // The folder was created for the download, so an empty one means that the temporary was made
    // there and removed again.
    EXPECT_TRUE(fs::is_empty(dir_ / "riders"));
#if !defined(__SANITIZE_ADDRESS__)
    // The limit leaves room for one copy of the 512 MiB file and little else, so a second copy
    // held at the same time would fail here.
    EXPECT_LT(run.peak_bytes, std::uint64_t{600} << 20);
    RecordProperty(length > kFileLimit ? "over_cap_peak_kb" : "at_cap_peak_kb", std::to_string(run.peak_bytes / 1024));
#endif
  }
}

// A FIFO where the rider goes holds nothing up, and the file is not downloaded.
TEST_F(GenerateJobLoopback, AFifoAtTheTargetIsRefused) {
  fs::create_directories(target().parent_path());
  // Opening a FIFO for writing blocks until a reader comes, so a job that simply opened its target
  // would hang.
  ASSERT_EQ(::mkfifo(target().c_str(), 0600), 0);
  TestServer server({kCreated, {200, status_answer("ready")}, kExport, {200, rider_bytes()}});
  {
    // Its scope covers the whole job, so a block in the job's thread ends the test instead of
    // stalling the run.
    const common::testing::HangGuard guard("a job that installs to a FIFO", std::chrono::seconds(60));
    GenerateJob job = GenerateJob::start(client_for(server), generation());
    EXPECT_EQ(failure(finish(job)), target().string() + ": not a regular file");
  }
  // The upload and the one status request; check_target refuses before the export is requested.
  EXPECT_EQ(server.requests().size(), 2u);  // the file is not asked for
}

// The photo is read before anything is sent, so a wrong path costs no upload and no credits.
TEST_F(GenerateJobLoopback, MissingPhotoSendsNothing) {
  TestServer server({kCreated});
  Generation g = generation();
  g.photo = dir_ / "missing.jpg";
  GenerateJob job = GenerateJob::start(client_for(server), g);
  EXPECT_EQ(failure(finish(job)), "No such file or directory");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(GenerateJobLoopback, TimesOutAfterTheLimit) {
  std::vector<Answer> script{kCreated};
  // Sixty answers that are not final at 10 ms apart would last at least 600 ms, far past the limit
  // of 100 ms, so the script cannot run out first.
  for (int i = 0; i < 60; ++i) script.push_back({200, status_answer("processing", i)});
  TestServer server(script);
  GenerateJob job = GenerateJob::start(client_for(server), generation(10ms, 100ms));
  const std::string text = failure(finish(job));
  const std::string prefix = "c1 not finished after ";
  ASSERT_TRUE(text.starts_with(prefix)) << text;
  const std::string time = text.substr(prefix.size());
  // The unit depends on how long the wait really took, and on a loaded machine that can be over a
  // second.
  ASSERT_TRUE(time.ends_with("ms") || time.ends_with("s")) << time;
  const double value = std::stod(time);
  // "ms" is tested first because such a text ends with "s" too. std::stod stops at the unit, so
  // "1.5s" gives 1.5 and then 1500 ms.
  const double ms = time.ends_with("ms") ? value : value * 1000;
  // The time reported is the time measured, not the limit, and it is compared with the limit
  // before the job gives up. So it is never below 100.
  EXPECT_GE(ms, 100.0) << time;
  // Requests at 0, 10, ... ms: roughly eleven status answers, never all of them.
  EXPECT_LT(server.requests().size(), script.size());
}

// The job goes away while its first status answer is held back. That answer then says ready, but
// the progress message finds no receiver, and the wait ends as cancelled.
TEST_F(GenerateJobLoopback, DroppedWhileWaitingInstallsNothing) {
  auto gate = std::make_shared<Gate>();
  TestServer server({kCreated, {200, status_answer("ready", 100), {}, gate}, kExport, {200, rider_bytes()}}, 1s);
  {
    GenerateJob job = GenerateJob::start(client_for(server), generation());
    // Waits for the upload and the status request, so the drop surely falls inside the wait and
    // not before it.
    server.wait_for_requests(2);
  }
  gate->open();
  server.wait_done();
  // No export was requested, although the script has an answer ready for it.
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_FALSE(fs::exists(target()));
}

// The counterpart: here the drop comes during the export request. The wait is over by then, the
// thread no longer asks whether anyone listens, and the file is installed.
TEST_F(GenerateJobLoopback, DroppedAfterTheWaitStillInstalls) {
  auto gate = std::make_shared<Gate>();
  const std::string bytes = rider_bytes();
  TestServer server({kCreated, {200, status_answer("ready", 100)}, {kExport.status, kExport.body, {}, gate}, {200, bytes}});
  {
    GenerateJob job = GenerateJob::start(client_for(server), generation());
    // The third request is the export, which the thread sends only after wait_character has
    // returned.
    server.wait_for_requests(3);
  }
  gate->open();
  server.wait_done();
  ASSERT_EQ(server.requests().size(), 4u);
  // The thread installs after the server's last answer; give it a moment (a minute at most).
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (read_file(target()) != bytes && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(read_file(target()), bytes);
}

// Runs a key through three kinds of failure: one the server answers, one where no connection is
// made, and one where the address is refused. Neither the job's texts nor stderr may contain it.
TEST_F(GenerateJobLoopback, TheKeyShowsNowhere) {
  std::string closed_base;
  {
    TestServer gone({});
    // The server is gone at the end of this block, so its address is valid but nothing listens
    // there.
    closed_base = gone.base();
  }
  ::testing::internal::CaptureStderr();
  std::vector<std::string> texts;
  {
    TestServer server({{401, R"({"error":{"code":"unauthorized","message":"bad key"}})"}});
    GenerateJob job = GenerateJob::start(client_for(server, "sk-SECRET"), generation());
    texts.push_back(failure(finish(job)));
  }
  {
    GenerateJob job = GenerateJob::start(Client::make("sk-SECRET", Options{closed_base, true}), generation());
    texts.push_back(failure(finish(job)));
  }
  {
    // The same address without the leave for loopback http: check_address refuses it before any
    // connection.
    GenerateJob job = GenerateJob::start(Client::make("sk-SECRET", Options{closed_base, false}), generation());
    texts.push_back(failure(finish(job)));
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(texts[0], "401 unauthorized: bad key");
  EXPECT_TRUE(texts[1].starts_with("transport: ")) << texts[1];
  EXPECT_TRUE(texts[2].starts_with("transport: ")) << texts[2];
  // Looks for the middle of the key alone, so a text that cuts off the "sk-" would be caught as
  // well.
  for (const std::string& t : texts) EXPECT_EQ(t.find("SECRET"), std::string::npos) << t;
  EXPECT_EQ(err.find("SECRET"), std::string::npos) << err;
}

// The environment comes before the settings file. The three clients each ask for their credits
// once, and the Authorization headers the server saw show which key was used.
TEST_F(GenerateJobLoopback, KeyFromTheEnvironmentOrTheSettingsFile) {
  const fs::path settings = dir_ / "settings-secret.txt";
  std::vector<std::string> warnings;
  auto warn = [&warnings](const std::string& w) { warnings.push_back(w); };

  // Nowhere: the missing-key text, every time.
  for (int i = 0; i < 2; ++i) {
    auto none = Client::from_env_or_file(settings, {}, warn);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "no API key: set VIGGLE_API_KEY or pass one to Client::new");
  }
  // A commented line gives no key, even though it has the right name and a value.
  testing::write_file(settings.string(), "# viggle_api_key = old\n", 0600);
  EXPECT_TRUE(Client::from_env_or_file(settings, {}, warn).error().is<Error::MissingKey>());

  TestServer server({{200, R"({"balance":1})"}, {200, R"({"balance":2})"}, {200, R"({"balance":3})"}});
  // The default options are enough for the checks above, which send nothing; from here on the
  // clients talk to the test server.
  const Options loopback{server.base(), true};
  // Saved by an editor that starts the file with a byte order mark.
  testing::write_file(settings.string(), "\xEF\xBB\xBFviggle_api_key = from-file\n", 0600);
  auto private_file = Client::from_env_or_file(settings, loopback, warn);
  ASSERT_TRUE(private_file);
  EXPECT_TRUE(warnings.empty());
  EXPECT_TRUE(private_file->credits());

  ::chmod(settings.c_str(), 0644);
  // A file that others can read still gives its key. The mode leads to a warning and not to a
  // refusal.
  auto shared_file = Client::from_env_or_file(settings, loopback, warn);
  ASSERT_TRUE(shared_file);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Warning: " + settings.string() + " is readable by other users; chmod 600 it");
  EXPECT_TRUE(shared_file->credits());

  ::setenv("VIGGLE_API_KEY", " k ", 1);
  auto from_env = Client::from_env_or_file(settings, loopback, warn);
  ASSERT_TRUE(from_env);
  EXPECT_EQ(warnings.size(), 1u);  // the file is not read
  EXPECT_TRUE(from_env->credits());

  ::setenv("VIGGLE_API_KEY", "   ", 1);
  // Only blanks count as no key, as the value is trimmed: " k " above is sent as "k".
  EXPECT_TRUE(Client::from_env().error().is<Error::MissingKey>());
  ::unsetenv("VIGGLE_API_KEY");

  const auto r = server.requests();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].header("Authorization"), "Bearer from-file");
  EXPECT_EQ(r[2].header("Authorization"), "Bearer k");
}

// A settings path that is a FIFO, a device or over 1 MiB: no key, one warning naming the
// path and never the file's text, and no block (a hang guard ends the test if a read waits).
TEST_F(GenerateJobLoopback, SettingsThatAreNoSmallRegularFileGiveAWarning) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo.txt").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero.txt");
  const fs::path huge = dir_ / "huge.txt";
  // Starts with a valid key line, so a reader that took the first part of an oversized file would
  // find a key and fail the test.
  testing::write_file(huge.string(), "viggle_api_key = sk-SECRET\n", 0600);
  // One byte over the cap, 1048577. The added bytes read as zeros.
  fs::resize_file(huge, (1u << 20) + 1);
  const struct {
    fs::path path;
    std::string warning;
  } cases[] = {
      {dir_ / "fifo.txt", "Warning: settings not read: " + (dir_ / "fifo.txt").string() + " is not a regular file"},
      {dir_ / "zero.txt", "Warning: settings not read: " + (dir_ / "zero.txt").string() + " is not a regular file"},
      {huge, "Warning: settings not read: " + huge.string() + " is 1048577 bytes, more than the 1048576 this file may have"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    std::vector<std::string> warnings;
    auto client = [&] {
      // Lives just for the read, so a read that waits on the FIFO or never ends on /dev/zero is
      // stopped with the path named.
      const common::testing::HangGuard guard("reading the settings " + c.path.string(), std::chrono::seconds(60));
      return Client::from_env_or_file(c.path, {}, [&warnings](const std::string& w) { warnings.push_back(w); });
    }();
    ASSERT_FALSE(client);
    EXPECT_TRUE(client.error().is<Error::MissingKey>());
    // Compares the whole list: exactly one warning, and none of the file's text in it.
    EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
  }
  // At the cap the key is read.
  fs::resize_file(huge, 1u << 20);
  std::vector<std::string> none;
  // Now 1048576 bytes: the first line holds the key and the zeros behind it do no harm.
  EXPECT_TRUE(Client::from_env_or_file(huge, {}, [&none](const std::string& w) { none.push_back(w); }));
  EXPECT_TRUE(none.empty());
}

// Polling over a channel filled by hand.
TEST(GenerateJobPoll, ProgressAndStickyOutcomes) {
  auto [sender, receiver] = channel();
  GenerateJob job(std::move(receiver));
  EXPECT_TRUE(std::holds_alternative<JobStatus::Working>(job.poll().value));
  EXPECT_FALSE(job.progress());

  sender.send(Message{Message::Progress{10}});
  sender.send(Message{Message::Progress{std::nullopt}});
  EXPECT_TRUE(std::holds_alternative<JobStatus::Working>(job.poll().value));
  EXPECT_EQ(job.progress(), 10);  // an answer without a percentage keeps the last one

  // Three percentages and two outcomes are waiting at once. The single poll below takes them up to
  // the first outcome.
  for (uint8_t p : {20, 30, 40}) sender.send(Message{Message::Progress{p}});
  sender.send(Message{Message::Failed{"c1 was cancelled"}});
  // Sent after the failure, so it must not replace it; it stays in the channel unread.
  sender.send(Message{Message::Finished{"late"}});
  const JobStatus s = job.poll();
  ASSERT_TRUE(std::holds_alternative<JobStatus::Failed>(s.value));
  EXPECT_EQ(std::get<JobStatus::Failed>(s.value).message, "c1 was cancelled");
  EXPECT_EQ(job.progress(), 40);
  { auto gone = std::move(sender); }
  // The channel is closed now, yet the stored outcome is returned and not the text for a missing
  // result.
  EXPECT_EQ(std::get<JobStatus::Failed>(job.poll().value).message, "c1 was cancelled");
}

// The sender goes away after a percentage and without an outcome, as when a thread ends early.
// What was sent before the close is still delivered, so the first poll records the 5 and then
// meets the closed channel.
TEST(GenerateJobPoll, ThreadEndingWithoutResult) {
  auto [sender, receiver] = channel();
  GenerateJob job(std::move(receiver));
  sender.send(Message{Message::Progress{5}});
  { auto gone = std::move(sender); }
  // The second round shows that this outcome is kept like the others.
  for (int i = 0; i < 2; ++i) {
    const JobStatus s = job.poll();
    ASSERT_TRUE(std::holds_alternative<JobStatus::Failed>(s.value));
    EXPECT_EQ(std::get<JobStatus::Failed>(s.value).message, "the generation thread ended without a result");
  }
  EXPECT_EQ(job.progress(), 5);
}

// The answer of send is how a thread learns that its job was dropped; run passes it to
// wait_character as the callback's result.
TEST(GenerateJobPoll, SendsFailOnceTheJobIsGone) {
  auto [sender, receiver] = channel();
  // Succeeds with the message still unread: what counts is that the receiver exists.
  EXPECT_TRUE(sender.send(Message{Message::Progress{1}}));
  { auto gone = std::move(receiver); }
  EXPECT_FALSE(sender.send(Message{Message::Progress{2}}));
}

}  // namespace
}  // namespace job_test
}  // namespace viggle::job
