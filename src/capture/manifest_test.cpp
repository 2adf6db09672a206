/*
 * Tests the manifest from its smallest parts up to a full publish: names and status words, single
 * entries as JSON, whole logs read back, then folders with stray files and real clips. Logs are
 * written by hand where damage or a wrong header matters, and by Manifest itself where its own
 * output has to be read again. The last two tests follow item 7, whose take numbers must move past
 * failures, leftovers and refused clips.
 */
#include "capture/manifest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "capture/encode.h"
#include "capture/test_util.h"
#include "common/test_guard.h"

namespace manifest_test {

namespace {

using reelcap::manifest::Entry;
using reelcap::manifest::History;
using reelcap::manifest::Item;
using reelcap::manifest::Manifest;
using reelcap::manifest::Status;

void write(const std::filesystem::path& path, const std::string& text) {
  // The stream is a temporary, so the file is flushed and closed when the statement ends and can
  // be read at once. Old content is replaced.
  std::ofstream(path, std::ios::binary) << text;
}

TEST(Manifest, SlugsAndClipNames) {
  const struct {
    const char* name;
    const char* slug;
  } slugs[] = {{"First Light", "first-light"}, {"Don't Stop!", "don-t-stop"},
               {"\xc3\x88nter 2", "nter-2"},   {"!!!", "item"},
               {"a  b", "a--b"},               {"", "item"}};
  // The two bytes \xc3\x88 are one character: the lead byte gives a dash, the continuation byte
  // nothing, and the trim removes that dash, leaving "nter-2". "!!!" is all dashes and falls back
  // to "item".
  for (const auto& c : slugs) EXPECT_EQ(reelcap::manifest::slug(c.name), c.slug) << c.name;
  EXPECT_EQ((Item{"Dust Devil", "dust-devil", 7}.filename(12)), "007-dust-devil-take12.mp4");
  // An index over 999 widens the name instead of being cut.
  EXPECT_EQ((Item{"x", "x", 1234}.filename(1)), "1234-x-take1.mp4");
  for (Status s : {Status::Take, Status::Failed, Status::Complete, Status::Unsupported}) {
    EXPECT_EQ(reelcap::manifest::parse_status(reelcap::manifest::word(s)), s);
  }
  // Status words are matched with their case.
  EXPECT_FALSE(reelcap::manifest::parse_status("Take"));
}

TEST(Manifest, EntriesAsJson) {
  const Item item{"Dust Devil", "dust-devil", 7};
  Entry entry = Entry::of(item, Status::Failed);
  // The field called "take" is there to be overruled: the real take 2 is written over it. The
  // expected text has its names in alphabetical order, as the JSON object sorts them, not in the
  // order of the calls.
  entry.with_field("take", "not this").with_take(item, 2).with_field("detail", "boom");
  EXPECT_EQ(entry.to_json().dump(),
            R"({"detail":"boom","file":"007-dust-devil-take2.mp4","id":7,"name":"Dust Devil","status":"failed","take":2})");
  const auto back = Entry::from_json(entry.to_json());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->take, 2u);
  // "file" and "detail". The stray "take" did not survive, since reading keeps the four fixed
  // names out of the fields.
  EXPECT_EQ(back->fields.size(), 2u);

  // The ids probe both ends of a u32: 4294967295 is the largest that fits, 4294967296 and -1 are
  // just outside. A bad id, name or status loses the entry, while a take given as the string "3"
  // loses only the take.
  const struct {
    const char* line;
    bool entry;
    bool take;
  } lines[] = {
      {R"({"id":-1,"name":"a","status":"take"})", false, false},
      {R"({"id":3.5,"name":"a","status":"take"})", false, false},
      {R"({"id":4294967296,"name":"a","status":"take"})", false, false},
      {R"({"id":1,"name":2,"status":"take"})", false, false},
      {R"({"id":1,"name":"a","status":"done"})", false, false},
      {R"({"id":1,"name":"a","status":"take","take":"3"})", true, false},
      {R"({"id":4294967295,"name":"a","status":"complete","take":3})", true, true},
      {R"([1,2])", false, false},
  };
  for (const auto& c : lines) {
    const auto parsed = Entry::from_json(nlohmann::json::parse(c.line));
    EXPECT_EQ(parsed.has_value(), c.entry) << c.line;
    if (parsed) {
      EXPECT_EQ(parsed->take.has_value(), c.take) << c.line;
    }
  }
}

TEST(Manifest, ReadingALog) {
  captest::TempDir dir;
  const auto log = dir / "takes.jsonl";
  // The empty file fails as invalid JSON, since its first line is empty; the other headers parse
  // but do not name the schema as the string "v1".
  const struct {
    const char* text;
    const char* error;  // prefix; none reads
  } refused[] = {
      {"", "Invalid existing manifest: "},
      {"{\"other\":1}\n", "Refusing to append to a manifest of another schema: "},
      {"{\"schema\":\"v0\"}\n", "Refusing to append to a manifest of another schema: "},
      {"{\"schema\":1}\n", "Refusing to append to a manifest of another schema: "},
  };
  for (const auto& c : refused) {
    write(log, c.text);
    auto read = History::read(log, "v1");
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().kind(), reelcap::Error::Kind::Manifest);
    EXPECT_EQ(read.error().message().substr(0, std::string(c.error).size()), c.error);
  }
  // A missing file is a system failure, so the text is found in the context of the error.
  EXPECT_EQ(History::read(dir / "none.jsonl", "v1").error().context(),
            "Read manifest " + (dir / "none.jsonl").string());

  // The header passes despite its extra member and carriage return. Item 3 has take 2 and then a
  // failed take 5, so 5 is its highest. The line with id -1 is dropped and settles nothing; item 4
  // is settled without having a take.
  write(log,
        "{\"schema\":\"v1\",\"extra\":true}\r\n"
        "{\"id\":3,\"name\":\"a\",\"status\":\"take\",\"take\":2}\n"
        "not json\n"
        "{\"id\":3,\"name\":\"a\",\"status\":\"failed\",\"take\":5}\n"
        "{\"id\":-1,\"name\":\"a\",\"status\":\"complete\"}\n"
        "{\"id\":4,\"name\":\"b\",\"status\":\"unsupported\"}\n");
  auto read = History::read(log, "v1");
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->takes, (std::map<uint32_t, uint32_t>{{3, 5}}));
  EXPECT_EQ(read->settled, (std::set<uint32_t>{4}));
}

// A log that is a FIFO, a device or over 64 MiB is refused at once, and a manifest over it
// is not opened for writing (a hang guard ends the test if a read or an open waits).
TEST(Manifest, SpecialAndHugeLogsAreRefused) {
  captest::TempDir dir;
  const auto fifo = dir / "fifo.jsonl";
  // A FIFO waits on opening until its other end is opened too, for reading as for writing, so both
  // calls below could hang on it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto zero = dir / "zero.jsonl";
  std::filesystem::create_symlink("/dev/zero", zero);
  const auto huge = dir / "huge.jsonl";
  write(huge, "{\"schema\":\"v1\"}\n");
  // 64 MiB and one byte, 67108865. The header in front is valid, so the size alone is the reason
  // to refuse.
  std::filesystem::resize_file(huge, (std::uintmax_t{64} << 20) + 1);
  const struct {
    std::filesystem::path path;
    std::string message;
  } cases[] = {
      {fifo, "Read manifest " + fifo.string() + ": not a regular file"},
      {zero, "Read manifest " + zero.string() + ": not a regular file"},
      {huge, "Read manifest " + huge.string() + ": 67108865 bytes, more than the 67108864 this file may have"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    common::testing::HangGuard guard("reading the manifest " + c.path.string());
    auto read = History::read(c.path, "v1");
    // Has to fail in the reading step, with the same message, before the log is opened for
    // appending.
    auto opened = Manifest::open(dir.path(), c.path, "v1");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), reelcap::Error::Kind::Manifest);
    EXPECT_EQ(read.error().message(), c.message);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), c.message);
  }
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  // At the cap the log reads.
  std::filesystem::resize_file(huge, std::uintmax_t{64} << 20);
  // Behind the header there are only zero bytes without a line feed. They form one long damaged
  // line, which is skipped, so the log still reads.
  EXPECT_TRUE(History::read(huge, "v1"));
}

TEST(Manifest, NextTakesPassLoggedTakesAndStrayFiles) {
  captest::TempDir dir;
  const Item item{"Dust Devil", "dust-devil", 7};
  {
    auto manifest = Manifest::open(dir.path() / "out", dir.path() / "out" / "log.jsonl", "v1");
    ASSERT_TRUE(manifest) << manifest.error().message();
    EXPECT_EQ(manifest->next_take(item), 1u);
    // A failed take uses up number 1.
    ASSERT_TRUE(manifest->failure(item, 1, "no"));
    ASSERT_TRUE(manifest->append(Entry::of(item, Status::Take).with_take(item, 2)));
    // Take 3 is known only from this file, not from the log: the log leads to 3 and the file
    // pushes the next take to 4.
    write(manifest->part_path(item, 3), "stray");
    EXPECT_EQ(manifest->part_path(item, 3).filename(), ".007-dust-devil-take3.mp4.part");
    EXPECT_EQ(manifest->next_take(item), 4u);
    // Neither a failure nor a take settles an item; only complete or unsupported does.
    EXPECT_FALSE(manifest->is_settled(item));
    ASSERT_TRUE(manifest->complete(item, 2));
    EXPECT_TRUE(manifest->is_settled(item));
  }
  // Opened again, the log resumes where it stopped.
  auto again = Manifest::open(dir.path() / "out", dir.path() / "out" / "log.jsonl", "v1");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->is_settled(item));
  // The log gives 2 as the highest take, and the part file of take 3 is still there, so the answer
  // is again 4.
  EXPECT_EQ(again->next_take(item), 4u);
  const std::vector<uint8_t> bytes = captest::read_file(dir.path() / "out" / "log.jsonl");
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.substr(0, text.find('\n')), R"({"schema":"v1"})");
  // The same log under another schema is refused instead of being continued.
  EXPECT_FALSE(Manifest::open(dir.path() / "out", dir.path() / "out" / "log.jsonl", "v2"));
}

TEST(Manifest, PublishingATake) {
  captest::TempDir dir;
  const Item item{"Dust Devil", "dust-devil", 7};
  auto manifest = Manifest::open(dir.path(), dir / "log.jsonl", "v1");
  ASSERT_TRUE(manifest);
  const reelcap::Format format = captest::format(64, 36);
  const auto encode = [&](uint32_t take) {
    auto encoder = reelcap::ClipEncoder::create(manifest->part_path(item, take), format);
    EXPECT_TRUE(encoder);
    const std::vector<uint8_t> rgba(64 * 36 * 4, 40);
    const std::vector<float> sound(2 * 800, 0.0f);
    // 90 ticks at 60 a second are 1.5 seconds, enough for the one second verify wants, with 45
    // pictures pushed on the even ticks.
    for (uint64_t t = 0; t < 90; ++t) {
      if (t % 2 == 0) {
        EXPECT_FALSE(encoder->push_video(t, rgba));
      }
      EXPECT_FALSE(encoder->push_audio(sound));
    }
    return *encoder->finish(90);
  };
  const reelcap::Summary summary = encode(1);
  // "fps" is passed with a wrong value on purpose: the measured 30 must replace it, while "seed"
  // is kept as given.
  auto published = manifest->publish(item, 1, summary, format, {{"fps", 1}, {"seed", 4}});
  ASSERT_TRUE(published) << published.error().message();
  EXPECT_EQ(*published, dir / "007-dust-devil-take1.mp4");
  EXPECT_FALSE(std::filesystem::exists(manifest->part_path(item, 1)));
  EXPECT_EQ(manifest->next_take(item), 2u);
  const std::vector<uint8_t> bytes = captest::read_file(dir / "log.jsonl");
  const std::string text(bytes.begin(), bytes.end());
  // The header line is cut off; the single entry left can be parsed as one JSON text.
  const std::string last = text.substr(text.find('\n') + 1);
  const nlohmann::json entry = nlohmann::json::parse(last);
  EXPECT_EQ(entry["fps"], 30);
  EXPECT_EQ(entry["seed"], 4);
  EXPECT_EQ(entry["frames"], summary.frames);
  EXPECT_EQ(entry["expected_frames"], 45);
  // Expected and written frames are compared through the summary, so the test holds whether or not
  // the encoder dropped any.
  EXPECT_EQ(entry["dropped_frames"], 45 - summary.frames);
  EXPECT_EQ(entry["seconds"], 1.5);
  EXPECT_EQ(entry["file"], "007-dust-devil-take1.mp4");

  // An existing clip is never replaced; the part file stays.
  const reelcap::Summary second = encode(2);
  // Takes the clip name with another file, so that verification passes and the link is what fails.
  write(manifest->path(item, 2), "keep me");
  auto refused = manifest->publish(item, 2, second, format);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().context(),
            "Publish " + manifest->path(item, 2).string() + " without replacing an existing clip");
  EXPECT_TRUE(std::filesystem::exists(manifest->part_path(item, 2)));
  EXPECT_EQ(manifest->next_take(item), 3u);  // taken even though it failed

  // A frame count the file does not hold.
  reelcap::Summary wrong = second;
  // One frame more than the file holds, to set the summary against the clip.
  wrong.frames += 1;
  // With the name free again the link could succeed, so the frame count alone must stop the
  // publish.
  std::filesystem::remove(manifest->path(item, 2));
  auto mismatch = manifest->publish(item, 2, wrong, format);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message(),
            manifest->part_path(item, 2).string() + " holds " + std::to_string(second.frames) +
                " frames, the encoder wrote " + std::to_string(wrong.frames));
}

}  // namespace

}  // namespace manifest_test
