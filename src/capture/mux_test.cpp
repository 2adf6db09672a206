#include "capture/mux.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "capture/test_util.h"
#include "common/test_child.h"
#include "common/test_dir.h"
#include "common/test_temporaries.h"

namespace mux_test {

namespace {

using captest::Box;
using reelcap::Muxer;
namespace mux = reelcap::mux;

mux::Track video_track(std::vector<uint8_t> sps = {0x67, 0x42, 0xC0, 0x2A, 0x9A},
                       std::vector<uint8_t> pps = {0x68, 0xCE}) {
  mux::Track t;
  t.kind = mux::Video{.sps = std::move(sps), .pps = std::move(pps), .width = 320, .height = 180};
  t.timescale = 90000;
  return t;
}

mux::Track audio_track(uint32_t rate = 48000) {
  mux::Track t;
  t.kind = mux::Audio{.config = {0x11, 0x90}, .sample_rate = rate, .bitrate = 192000, .channels = 2};
  t.timescale = rate;
  return t;
}

class MuxTest : public ::testing::Test {
 protected:
  Muxer start(std::vector<mux::Track> tracks, const char* name = "clip.mp4") {
    auto file = mux::File::create_new(dir / name);
    EXPECT_TRUE(file) << file.error().message();
    auto m = Muxer::start(std::move(*file), std::move(tracks));
    EXPECT_TRUE(m) << m.error().message();
    return std::move(*m);
  }
  captest::File finish(Muxer m, const char* name = "clip.mp4") {
    auto error = std::move(m).finish();
    EXPECT_FALSE(error) << error->message();
    return captest::parse(dir / name);
  }

  captest::TempDir dir;
};

const Box& trak(const captest::File& f, std::size_t i) {
  std::size_t seen = 0;
  for (const Box& b : f.root.find("moov")->children) {
    if (b.type == "trak" && seen++ == i) return b;
  }
  ADD_FAILURE() << "no trak " << i;
  static const Box none;
  return none;
}

TEST_F(MuxTest, AnEmptyFileHasTheLaidOutBoxes) {
  const captest::File f = finish(start({video_track(), audio_track()}));
  const std::vector<uint8_t> ftyp = {0, 0, 0, 32, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0,
                                     'i', 's', 'o', 'm', 'i', 's', 'o', '2', 'a', 'v', 'c', '1', 'm', 'p', '4', '1'};
  ASSERT_GE(f.bytes.size(), 48u);
  EXPECT_EQ(std::vector<uint8_t>(f.bytes.begin(), f.bytes.begin() + 32), ftyp);
  EXPECT_EQ(std::vector<uint8_t>(f.bytes.begin() + 32, f.bytes.begin() + 48),
            (std::vector<uint8_t>{0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 16}));
  ASSERT_EQ(f.root.children.size(), 3u);
  EXPECT_EQ(f.root.children[1].type, "mdat");
  EXPECT_EQ(f.root.children[1].offset, 32u);
  EXPECT_EQ(f.root.children[2].type, "moov");

  const Box& moov = *f.root.find("moov");
  const Box& mvhd = *moov.find("mvhd");
  EXPECT_EQ(mvhd.size, 108u);
  EXPECT_EQ(mvhd.field(2), 1000u);  // timescale
  EXPECT_EQ(mvhd.field(3), 0u);     // duration
  EXPECT_EQ(mvhd.at(100 - 4, 4), 3u);  // next track id

  // Sizes of the fixed boxes; the sample tables all empty but stsc.
  constexpr uint32_t kAny = 0xFFFFFFFFu;  // not a full box
  const struct {
    const char* path;
    uint64_t size;
    uint32_t count;  // the first field of the full box
  } video[] = {
      {"tkhd", 92, 0},       {"mdia/mdhd", 32, 0},  {"mdia/hdlr", 45, 0},
      {"mdia/minf/vmhd", 20, 0}, {"mdia/minf/dinf", 36, kAny}, {"mdia/minf/dinf/dref", 28, 1},
      {"mdia/minf/dinf/dref/url ", 12, kAny}, {"mdia/minf/stbl/stsd", 16 + 86 + 26, 1},
      {"mdia/minf/stbl/stts", 16, 0}, {"mdia/minf/stbl/stss", 16, 0},
      {"mdia/minf/stbl/stsz", 20, 0}, {"mdia/minf/stbl/stsc", 28, 1},
      {"mdia/minf/stbl/co64", 16, 0},
  };
  const Box& v = trak(f, 0);
  for (const auto& c : video) {
    const Box* b = v.find(c.path);
    ASSERT_TRUE(b) << c.path;
    EXPECT_EQ(b->size, c.size) << c.path;
    if (c.count != kAny) {
      EXPECT_EQ(b->field(0), c.count) << c.path;
    }
  }
  EXPECT_EQ(v.find("mdia/minf/stbl/stsz")->field(1), 0u);  // sample count
  EXPECT_EQ(v.find("mdia/minf/stbl/stsd/avc1")->size, 86u + 26u);
  EXPECT_EQ(v.find("mdia/minf/stbl/stsd/avc1/avcC")->size, 19u + 5u + 2u);
  // tkhd: flags 3, track id 1, video volume 0, width and height in 16.16.
  const Box& tkhd = *v.find("tkhd");
  EXPECT_EQ(tkhd.at(0, 4), 3u);
  EXPECT_EQ(tkhd.field(2), 1u);
  EXPECT_EQ(tkhd.at(36, 2), 0u);
  EXPECT_EQ(tkhd.at(76, 4), 320u << 16);
  EXPECT_EQ(tkhd.at(80, 4), 180u << 16);
  const Box& hdlr = *v.find("mdia/hdlr");
  EXPECT_EQ(std::string(hdlr.payload.begin() + 8, hdlr.payload.begin() + 12), "vide");
  EXPECT_EQ(std::string(hdlr.payload.begin() + 24, hdlr.payload.end()), std::string("VideoHandler\0", 13));
  EXPECT_EQ(v.find("mdia/mdhd")->at(4 + 16, 2), 0x55C4u);

  const Box& a = trak(f, 1);
  EXPECT_EQ(a.find("tkhd")->field(2), 2u);
  EXPECT_EQ(a.find("tkhd")->at(36, 2), 0x0100u);
  EXPECT_EQ(a.find("mdia/minf/smhd")->size, 16u);
  EXPECT_EQ(a.find("mdia/minf/stbl/stss"), nullptr);
  EXPECT_EQ(a.find("mdia/minf/stbl/stsd/mp4a")->size, 87u);
  EXPECT_EQ(a.find("mdia/minf/stbl/stsd/mp4a/esds")->size, 51u);
  EXPECT_EQ(a.find("mdia/minf/stbl/stsc")->field(0), 1u);
}

TEST_F(MuxTest, DurationsRunsAndOffsets) {
  Muxer m = start({video_track(), audio_track()});
  const std::vector<uint8_t> picture(100, 0xAB), packet(10, 0xCD);
  const uint32_t durations[] = {3000, 3000, 3000, 1500};
  for (int i = 0; i < 100; ++i) {
    if (i < 4) {
      ASSERT_FALSE(m.write(0, picture, durations[i], i == 0));
    }
    ASSERT_FALSE(m.write(1, packet, 1024, true));
  }
  EXPECT_EQ(m.position(), 48u + 400 + 1000);
  const captest::File f = finish(std::move(m));

  const Box& v = trak(f, 0);
  const Box& stts = *v.find("mdia/minf/stbl/stts");
  ASSERT_EQ(stts.field(0), 2u);
  EXPECT_EQ(stts.field(1), 3u);
  EXPECT_EQ(stts.field(2), 3000u);
  EXPECT_EQ(stts.field(3), 1u);
  EXPECT_EQ(stts.field(4), 1500u);
  EXPECT_EQ(v.find("mdia/mdhd")->field(3), 10500u);
  EXPECT_EQ(v.find("tkhd")->field(4), 116u);
  EXPECT_EQ(v.find("mdia/minf/stbl/stss")->field(0), 1u);
  EXPECT_EQ(v.find("mdia/minf/stbl/stss")->field(1), 1u);

  const Box& a = trak(f, 1);
  EXPECT_EQ(a.find("mdia/mdhd")->field(2), 48000u);
  EXPECT_EQ(a.find("mdia/mdhd")->field(3), 102400u);
  EXPECT_EQ(a.find("tkhd")->field(4), 2133u);
  EXPECT_EQ(f.root.find("moov/mvhd")->field(3), 2133u);  // the longer track
  EXPECT_EQ(a.find("mdia/minf/stbl/stss"), nullptr);
  EXPECT_EQ(a.find("mdia/minf/stbl/stsz")->field(1), 100u);
  EXPECT_EQ(a.find("mdia/minf/stbl/stsz")->field(2), 10u);

  // The first sample at 48; each track's offsets grow but are not contiguous, and each
  // offset holds that sample's bytes.
  const Box& vco = *v.find("mdia/minf/stbl/co64");
  const Box& aco = *a.find("mdia/minf/stbl/co64");
  ASSERT_EQ(vco.field(0), 4u);
  EXPECT_EQ(vco.at(8, 8), 48u);
  EXPECT_EQ(aco.at(8, 8), 148u);
  EXPECT_EQ(vco.at(16, 8), 158u);
  EXPECT_EQ(aco.at(16, 8), 258u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(f.bytes[vco.at(8 + 8 * i, 8)], 0xAB);
  for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(f.bytes[aco.at(8 + 8 * i, 8)], 0xCD);
  // mdat covers the samples, header included.
  EXPECT_EQ(f.root.children[1].size, 16u + 400 + 1000);
  // The buffer size in esds is the largest audio sample.
  const Box& esds = *a.find("mdia/minf/stbl/stsd/mp4a/esds");
  EXPECT_EQ(esds.at(4 + 5 + 3 + 5 + 2, 3), 10u);
}

TEST_F(MuxTest, AnUnknownTrackWritesNothing) {
  Muxer bad = start({video_track(), audio_track()}, "bad.mp4");
  Muxer good = start({video_track(), audio_track()}, "good.mp4");
  const std::vector<uint8_t> sample(20000, 7);  // beyond the write buffer
  for (Muxer* m : {&bad, &good}) ASSERT_FALSE(m->write(0, sample, 3000, true));
  const auto error = bad.write(2, sample, 3000, true);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), reelcap::Error::Kind::Clip);
  EXPECT_EQ(error->message(), "No MP4 track 2");
  EXPECT_EQ(bad.position(), good.position());
  EXPECT_EQ(bad.tracks()[0].sizes.size(), 1u);
  // Written so far into the temporary only: the clip is not at its path yet.
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.mp4"));
  const captest::File b = finish(std::move(bad), "bad.mp4");
  const captest::File g = finish(std::move(good), "good.mp4");
  EXPECT_EQ(b.bytes, g.bytes);
}

TEST_F(MuxTest, SampleEntriesCarryTheirConfiguration) {
  const captest::File f = finish(start({video_track({0x67, 0x42}), audio_track(96000)}));
  const Box& avcc = *trak(f, 0).find("mdia/minf/stbl/stsd/avc1/avcC");
  // Version 1, profile from SPS byte 1, the missing compatibility and level bytes 0.
  EXPECT_EQ(std::vector<uint8_t>(avcc.payload.begin(), avcc.payload.begin() + 10),
            (std::vector<uint8_t>{1, 0x42, 0, 0, 0xFF, 0xE1, 0, 2, 0x67, 0x42}));
  EXPECT_EQ(std::vector<uint8_t>(avcc.payload.begin() + 10, avcc.payload.end()),
            (std::vector<uint8_t>{1, 0, 2, 0x68, 0xCE}));
  const Box& avc1 = *trak(f, 0).find("mdia/minf/stbl/stsd/avc1");
  EXPECT_EQ(avc1.at(24, 2), 320u);
  EXPECT_EQ(avc1.at(26, 2), 180u);
  EXPECT_EQ(avc1.at(28, 4), 0x00480000u);
  EXPECT_EQ(avc1.at(74, 2), 0x0018u);
  EXPECT_EQ(avc1.at(76, 2), 0xFFFFu);

  const Box& audio = trak(f, 1);
  const Box& mp4a = *audio.find("mdia/minf/stbl/stsd/mp4a");
  EXPECT_EQ(mp4a.at(16, 2), 2u);   // channels
  EXPECT_EQ(mp4a.at(18, 2), 16u);  // sample size
  EXPECT_EQ(mp4a.at(24, 4), 65535u << 16);
  EXPECT_EQ(audio.find("mdia/mdhd")->field(2), 96000u);
  const Box& esds = *audio.find("mdia/minf/stbl/stsd/mp4a/esds");
  const std::vector<uint8_t> expected = {
      0, 0, 0, 0,                     // version and flags
      0x03, 0x80, 0x80, 0x80, 34,     // ES descriptor
      0, 2, 0,                        // ES id = track id 2, flags
      0x04, 0x80, 0x80, 0x80, 20,     // decoder configuration
      0x40, 0x15, 0, 0, 0,            // MPEG-4 audio, audio stream, buffer size
      0, 0x02, 0xEE, 0x00, 0, 0x02, 0xEE, 0x00,  // bit rates
      0x05, 0x80, 0x80, 0x80, 2, 0x11, 0x90,     // decoder specific info
      0x06, 0x80, 0x80, 0x80, 1, 0x02,           // SL configuration
  };
  EXPECT_EQ(esds.payload, expected);
}

// A clip appears at its path only when finished; anything short of that leaves the path
// as it was and no temporary beside it.
TEST_F(MuxTest, OnlyAFinishedClipReachesItsPath) {
  const std::string earlier = "an earlier clip";
  const struct {
    const char* what;
    bool earlier_file;
    mux::Existing existing;
    bool finish;
    bool replaced;
  } cases[] = {
      {"dropped, new path", false, mux::Existing::Refuse, false, false},
      {"dropped over an earlier clip", true, mux::Existing::Replace, false, false},
      {"finished over an earlier clip", true, mux::Existing::Replace, true, true},
      {"finished, new path", false, mux::Existing::Refuse, true, true},
  };
  for (const auto& c : cases) {
    const std::filesystem::path path = dir / "clip.mp4";
    std::filesystem::remove(path);
    if (c.earlier_file) std::ofstream(path, std::ios::binary) << earlier;
    {
      auto file = mux::File::create(path, c.existing);
      ASSERT_TRUE(file) << c.what << ": " << file.error().message();
      auto m = Muxer::start(std::move(*file), {video_track()});
      ASSERT_TRUE(m) << c.what;
      ASSERT_FALSE(m->write(0, std::vector<uint8_t>(10, 1), 3000, true)) << c.what;
      // Nothing at the path but the earlier file; beside it at most this writer's temporary.
      const std::string own = "clip.mp4." + std::to_string(::getpid()) + ".";
      for (const std::string& name : common::testing::names_in(dir.path())) {
        EXPECT_TRUE(name == "clip.mp4" ? c.earlier_file : name.starts_with(own)) << c.what << ": " << name;
      }
      if (c.finish) {
        auto error = std::move(*m).finish();
        EXPECT_FALSE(error) << c.what << ": " << error->message();
      }
    }
    EXPECT_EQ(common::testing::names_in(dir.path()),
              c.earlier_file || c.replaced ? std::set<std::string>{"clip.mp4"} : std::set<std::string>{})
        << c.what;  // no temporary
    const std::vector<uint8_t> bytes = captest::read_file(path);
    if (c.replaced) {
      ASSERT_GT(bytes.size(), 58u) << c.what;
      EXPECT_EQ(captest::be(&bytes[40], 8), 26u) << c.what;  // the mdat size is patched
      EXPECT_TRUE(captest::parse(path).root.find("moov")) << c.what;
    } else if (c.earlier_file) {
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), earlier) << c.what;
    } else {
      EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
    }
  }
}

TEST_F(MuxTest, FilesAreNeverOverwritten) {
  std::ofstream(dir / "taken.mp4") << "taken";
  auto second = mux::File::create_new(dir / "taken.mp4");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind(), reelcap::Error::Kind::Io);
  EXPECT_EQ(second.error().message(), "Create " + (dir / "taken.mp4").string() + ": File exists");

  // A file that turns up at the path while the clip is written is not replaced either.
  Muxer m = start({video_track()}, "late.mp4");
  std::ofstream(dir / "late.mp4") << "late";
  const auto error = std::move(m).finish();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message(), (dir / "late.mp4").string() + ": File exists");
  const std::vector<uint8_t> late = captest::read_file(dir / "late.mp4");
  EXPECT_EQ(std::string(late.begin(), late.end()), "late");
  EXPECT_EQ(common::testing::names_in(dir.path()), (std::set<std::string>{"late.mp4", "taken.mp4"}));  // no temporary
}

// Where a full disk stops a clip: a sample that does not fit, or the end of the file.
enum class FullAt { Sample, Finish };

// Writes one clip to `path` until the disk is full and returns the error's text, or what went
// wrong instead. `room` is the space left for the file (none: fill at the first sample).
std::string full_disk_error(const std::filesystem::path& path, FullAt at, uint64_t room) {
  auto file = mux::File::create(path, mux::Existing::Replace);
  if (!file) return "create: " + file.error().message();
  auto m = Muxer::start(std::move(*file), {video_track()});
  if (!m) return "start: " + m.error().message();
  // A sample past the room, or one that fills it to the byte after the 48 bytes of header (a
  // small one that waits in the buffer where there is no room at all).
  const uint64_t fill = room > m->position() ? room - m->position() : 10;
  const uint64_t sample = at == FullAt::Sample ? room + 65536 : fill;
  if (auto error = m->write(0, std::vector<uint8_t>(sample, 1), 3000, true)) {
    return at == FullAt::Sample ? error->message() : "sample: " + error->message();
  }
  if (at == FullAt::Sample) return "the sample fit";
  auto error = std::move(*m).finish();
  return error ? error->message() : "the clip fit";
}

// A full disk names the clip's path, as every writer's error does: "{path}: No space left on
// device", whether a sample or the end of the file does not fit. A rename writer on a small
// tmpfs leaves nothing at the path or beside it.
TEST(MuxFullDisk, WriteErrorsNameThePath) {
  for (const FullAt at : {FullAt::Sample, FullAt::Finish}) {
    EXPECT_EQ(full_disk_error("/dev/full", at, 0), "/dev/full: No space left on device");
  }
  const common::testing::TestDir dir("dovr-mux-full");
  const std::filesystem::path disk = dir / "disk";
  std::filesystem::create_directory(disk);
  const common::testing::ChildRun run = common::testing::run_in_child([&](std::string& text) {
    if (::unshare(CLONE_NEWNS) != 0) return text = "unshare: " + std::string(std::strerror(errno)), 77;
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return text = "private mounts: " + std::string(std::strerror(errno)), 77;
    }
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
      return text = "mount: " + std::string(std::strerror(errno)), 77;
    }
    const std::filesystem::path path = disk / "ride.mp4";
    for (const FullAt at : {FullAt::Sample, FullAt::Finish}) {
      struct statvfs free {};
      if (::statvfs(disk.c_str(), &free) != 0) return text = "statvfs", 1;
      const uint64_t room = uint64_t{free.f_bavail} * free.f_frsize;
      const std::string got = full_disk_error(path, at, room);
      const std::string want = path.string() + ": No space left on device";
      if (got != want) text += (at == FullAt::Sample ? "sample: " : "finish: ") + got + "\n";
      if (!common::testing::names_in(disk).empty()) text += "left files on the full disk\n";
    }
    ::umount(disk.c_str());
    return text.empty() ? 0 : 1;
  });
  ASSERT_TRUE(run.exited);
  if (run.status == 77) GTEST_SKIP() << "no mount namespace to mount a small disk in: " << run.text;
  EXPECT_EQ(run.status, 0) << run.text;
}

TEST(MuxBoxes, SizesMustFitThirtyTwoBits) {
  EXPECT_EQ(mux::box_size(0), 8u);
  EXPECT_EQ(mux::box_size(0xFFFFFFF7u), 0xFFFFFFFFu);
  EXPECT_FALSE(mux::box_size(0xFFFFFFF8u));
  EXPECT_FALSE(mux::box_size(uint64_t{1} << 40));
}

}  // namespace

}  // namespace mux_test
