/*
 * Writes an MP4 in one pass over the samples and adds the index afterwards. `Muxer::start` puts
 * out the `ftyp` box and an `mdat` header with a placeholder size, `write` appends sample bytes
 * and records them in the track's tables, and `finish` turns the tables into `moov`, appends it
 * and goes back to fill in the size. A box states its size ahead of its payload, so boxes are
 * built from the inside out as `Bytes` in memory. Data reaches the file through one buffer, which
 * has to be flushed before a seek. The box builders report an oversized box by throwing, which
 * `finish` turns into an `Error`.
 */
#include "capture/mux.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

namespace reelcap {

namespace mux {

namespace {

// Must run straight after the failed call, before anything else can change errno.
std::error_code last_error() { return {errno, std::system_category()}; }

constexpr uint32_t kMax32 = std::numeric_limits<uint32_t>::max();

// Saturates where a plain cast would wrap: 2^32 + 5 becomes 0xFFFFFFFF, not 5.
uint32_t clamp32(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, kMax32)); }

}  // namespace

// ---- File -------------------------------------------------------------------------------

Result<File> File::create(const std::filesystem::path& path, Existing existing) {
  std::error_code error;
  // `symlink_status` does not follow links, so a dangling symlink also counts as taken. This check
  // only fails early; a file that appears later is caught in `commit`.
  if (existing == Existing::Refuse &&
      std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
    return Error::io("Create " + path.string(), std::make_error_code(std::errc::file_exists));
  }
  common::FileWriter writer = common::FileWriter::open(path, error);
  if (error) return Error::io("Create " + path.string(), error);
  return File(std::move(writer), existing, path);
}

std::error_code File::write_all(std::span<const uint8_t> data) {
  if (!writer_) return std::make_error_code(std::errc::bad_file_descriptor);
  return writer_->write(
      std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::error_code File::seek(uint64_t offset) {
  if (!writer_) return std::make_error_code(std::errc::bad_file_descriptor);
  // off_t is signed, so a larger offset would turn negative in the cast below.
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  if (::lseek(writer_->fd(), static_cast<off_t>(offset), SEEK_SET) < 0) return last_error();
  return {};
}

std::error_code File::sync() {
  if (!writer_) return std::make_error_code(std::errc::bad_file_descriptor);
  // A pipe or a device written in place has nothing to sync.
  if (::fsync(writer_->fd()) != 0 && errno != EINVAL && errno != EROFS) return last_error();
  return {};
}

std::error_code File::commit() {
  if (!writer_) return std::make_error_code(std::errc::bad_file_descriptor);
  // Moved out and reset first, so this File is closed whatever the commit returns: later calls get
  // bad_file_descriptor and `discard` has nothing left to remove.
  common::FileWriter writer = std::move(*writer_);
  writer_.reset();
  return existing_ == Existing::Refuse ? writer.commit(common::rename_no_replace) : writer.commit();
}

// ---- Bytes ------------------------------------------------------------------------------

Bytes& Bytes::u8(uint8_t v) {
  data.push_back(v);
  return *this;
}
// The wider writers split into halves, high half first, down to `u8`; the byte order is therefore
// decided here alone. 0x01020304 under `u32` gives 01 02 03 04.
Bytes& Bytes::u16(uint16_t v) { return u8(static_cast<uint8_t>(v >> 8)).u8(static_cast<uint8_t>(v)); }
Bytes& Bytes::u32(uint32_t v) {
  return u16(static_cast<uint16_t>(v >> 16)).u16(static_cast<uint16_t>(v));
}
Bytes& Bytes::u64(uint64_t v) {
  return u32(static_cast<uint32_t>(v >> 32)).u32(static_cast<uint32_t>(v));
}
Bytes& Bytes::zeros(std::size_t n) {
  data.insert(data.end(), n, 0);
  return *this;
}
Bytes& Bytes::raw(std::span<const uint8_t> bytes) {
  data.insert(data.end(), bytes.begin(), bytes.end());
  return *this;
}
// The array type admits only literals of four characters plus the terminating NUL, which is not
// written.
Bytes& Bytes::fourcc(const char (&code)[5]) {
  for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(code[i]));
  return *this;
}
Bytes& Bytes::matrix() {
  for (uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) u32(v);
  return *this;
}

// ---- Boxes ------------------------------------------------------------------------------

std::optional<uint32_t> box_size(uint64_t payload) {
  // Compares against the limit less the header, because `payload + 8` could itself overflow.
  // 0xFFFFFFF7 is the largest payload that passes and gives 0xFFFFFFFF.
  if (payload > kMax32 - 8) return std::nullopt;
  return static_cast<uint32_t>(payload + 8);
}

namespace {

using Parts = std::initializer_list<const Bytes*>;

uint64_t total(Parts parts) {
  uint64_t n = 0;
  for (const Bytes* p : parts) n += p->size();
  return n;
}

// A set `full` adds the four bytes of version and flags, so a full box without payload takes 12
// bytes and a plain one 8. The parts are read only during the call, and an empty part adds
// nothing, which `stbl` uses to leave a box out.
Bytes atom_with(const char (&type)[5], std::optional<uint32_t> full, Parts parts) {
  const uint64_t payload = total(parts) + (full ? 4 : 0);
  const std::optional<uint32_t> size = box_size(payload);
  if (!size) {
    throw std::length_error(fmt::format("MP4 box {} of {} bytes does not fit a 32-bit size",
                                        std::string_view(type, 4), payload + 8));
  }
  Bytes out;
  out.data.reserve(*size);
  out.u32(*size).fourcc(type);
  if (full) out.u32(*full & 0x00FFFFFFu);  // version 0, 24-bit flags
  for (const Bytes* p : parts) out.raw(p->data);
  return out;
}

Bytes atom(const char (&type)[5], Parts parts) { return atom_with(type, std::nullopt, parts); }
Bytes full_atom(const char (&type)[5], uint32_t flags, Parts parts) {
  return atom_with(type, flags, parts);
}

// A descriptor of `esds`: tag, the payload length in four bytes of seven bits each, payload.
Bytes descriptor(uint8_t tag, Parts parts) {
  const uint64_t length = total(parts);
  // Four groups of seven bits hold 28 bits; a longer payload would lose its top bits.
  if (length >= (uint64_t{1} << 28)) {
    throw std::length_error(
        fmt::format("MP4 descriptor of {} bytes is too large for its length field", length));
  }
  Bytes out;
  out.u8(tag);
  // The high bit says that another length byte follows. All four bytes are written even for small
  // lengths, so 34 becomes 80 80 80 22 and the header stays at five bytes.
  out.u8(static_cast<uint8_t>(0x80 | ((length >> 21) & 0x7F)));
  out.u8(static_cast<uint8_t>(0x80 | ((length >> 14) & 0x7F)));
  out.u8(static_cast<uint8_t>(0x80 | ((length >> 7) & 0x7F)));
  out.u8(static_cast<uint8_t>(length & 0x7F));
  for (const Bytes* p : parts) out.raw(p->data);
  return out;
}

Bytes concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.raw(p.data);
  return out;
}

// The uint64_t start value makes the sum run in 64 bits, though each duration has only 32.
uint64_t media_duration(const Track& track) {
  return std::accumulate(track.durations.begin(), track.durations.end(), uint64_t{0});
}

// Comes to 8 + 24 = 32 bytes. With the 16-byte `mdat` header this puts the first sample at 48,
// which the defaults of `mdat_start_` and `position_` repeat; another brand would shift both.
Bytes ftyp() {
  Bytes payload;
  payload.fourcc("isom").u32(512).fourcc("isom").fourcc("iso2").fourcc("avc1").fourcc("mp41");
  return atom("ftyp", {&payload});
}

Bytes mvhd(uint64_t duration_ms, std::size_t tracks) {
  Bytes p;
  p.u32(0).u32(0).u32(1000).u32(clamp32(duration_ms));
  p.u32(0x00010000).u16(0x0100).zeros(10).matrix().zeros(24);
  // The next free track id: ids run from 1 to `tracks`.
  p.u32(clamp32(uint64_t{tracks} + 1));
  return full_atom("mvhd", 0, {&p});
}

Bytes tkhd(const Track& track, uint32_t id) {
  const Video* video = std::get_if<Video>(&track.kind);
  Bytes p;
  // This duration is in milliseconds, the timescale set in `mvhd`, whereas `mdhd` gives it in the
  // track's own units.
  p.u32(0).u32(0).u32(id).u32(0).u32(clamp32(track.movie_duration()));
  p.zeros(8).u16(0).u16(0).u16(video ? 0 : 0x0100).u16(0).matrix();
  // 16.16 fixed point: 320 is stored as 320 << 16. Widening to uint32_t first keeps widths from
  // 32768 up from overflowing a signed int.
  p.u32(video ? uint32_t{video->width} << 16 : 0).u32(video ? uint32_t{video->height} << 16 : 0);
  return full_atom("tkhd", 3, {&p});
}

Bytes mdhd(const Track& track) {
  Bytes p;
  p.u32(0).u32(0).u32(track.timescale).u32(clamp32(media_duration(track)));
  p.u16(0x55C4).u16(0);
  return full_atom("mdhd", 0, {&p});
}

Bytes hdlr(bool video) {
  Bytes p;
  p.u32(0).fourcc(video ? "vide" : "soun").zeros(12);
  const std::string_view name = video ? "VideoHandler" : "SoundHandler";
  // The string_view leaves out the terminating NUL, so it is added by hand.
  p.raw({reinterpret_cast<const uint8_t*>(name.data()), name.size()}).u8(0);
  return full_atom("hdlr", 0, {&p});
}

Bytes dinf() {
  const Bytes empty;
  // Flag 1 says the media is in this same file, so no location string follows.
  const Bytes url = full_atom("url ", 1, {&empty});
  Bytes count;
  count.u32(1);
  const Bytes dref = full_atom("dref", 0, {&count, &url});
  return atom("dinf", {&dref});
}

Bytes avc1(const Video& v) {
  Bytes c;
  // Profile, compatibility and level are copied from SPS bytes 1 to 3; a shorter SPS yields 0 for
  // those it lacks instead of a read past its end.
  const auto sps_byte = [&](std::size_t i) -> uint8_t { return i < v.sps.size() ? v.sps[i] : 0; };
  // 0xFF declares four-byte NAL unit lengths and 0xE1 a single SPS. `Muxer::write` passes samples
  // through unchanged, so callers have to supply video in that form.
  c.u8(1).u8(sps_byte(1)).u8(sps_byte(2)).u8(sps_byte(3)).u8(0xFF).u8(0xE1);
  c.u16(static_cast<uint16_t>(std::min<std::size_t>(v.sps.size(), 0xFFFF))).raw(v.sps);
  c.u8(1).u16(static_cast<uint16_t>(std::min<std::size_t>(v.pps.size(), 0xFFFF))).raw(v.pps);
  const Bytes avcc = atom("avcC", {&c});

  Bytes e;
  e.zeros(6).u16(1).zeros(16).u16(v.width).u16(v.height);
  e.u32(0x00480000).u32(0x00480000).u32(0).u16(1).zeros(32).u16(0x0018).u16(0xFFFF);
  return atom("avc1", {&e, &avcc});
}

Bytes mp4a(const Track& track, const Audio& a, uint32_t id) {
  // Needs the finished size table, so the entry can only be built after the last sample. An empty
  // table has no maximum to dereference and gives 0.
  const uint32_t largest =
      track.sizes.empty() ? 0 : *std::max_element(track.sizes.begin(), track.sizes.end());
  Bytes config;
  config.raw(a.config);
  const Bytes specific = descriptor(0x05, {&config});
  Bytes dc;
  dc.u8(0x40).u8(0x15);
  dc.u8(static_cast<uint8_t>(largest >> 16)).u8(static_cast<uint8_t>(largest >> 8));
  dc.u8(static_cast<uint8_t>(largest));
  dc.u32(a.bitrate).u32(a.bitrate);
  const Bytes decoder = descriptor(0x04, {&dc, &specific});
  Bytes sl_byte;
  sl_byte.u8(0x02);
  const Bytes sl = descriptor(0x06, {&sl_byte});
  Bytes es_head;
  es_head.u16(static_cast<uint16_t>(std::min<uint32_t>(id, 0xFFFF))).u8(0);
  const Bytes es = descriptor(0x03, {&es_head, &decoder, &sl});
  const Bytes esds = full_atom("esds", 0, {&es});

  Bytes e;
  e.zeros(6).u16(1).zeros(8).u16(a.channels).u16(16).u16(0).u16(0);
  // The integer part has 16 bits, so 96000 Hz is stored as 65535; `mdhd` still carries the full
  // timescale.
  e.u32(std::min<uint32_t>(a.sample_rate, 65535) << 16);
  return atom("mp4a", {&e, &esds});
}

Bytes stts(const Track& track) {
  std::vector<std::pair<uint32_t, uint32_t>> runs;  // count, delta
  for (uint32_t d : track.durations) {
    // Equal neighbours share one entry: 3000, 3000, 3000, 1500 becomes (3, 3000), (1, 1500). A run
    // at the 32-bit limit starts a new entry, since its count would wrap to 0.
    if (!runs.empty() && runs.back().second == d && runs.back().first < kMax32) {
      ++runs.back().first;
    } else {
      runs.emplace_back(1, d);
    }
  }
  Bytes p;
  p.u32(clamp32(runs.size()));
  for (const auto& [count, delta] : runs) p.u32(count).u32(delta);
  return full_atom("stts", 0, {&p});
}

Bytes stbl(const Track& track, uint32_t id) {
  Bytes entry_count;
  entry_count.u32(1);
  const Bytes entry = std::visit(
      [&](const auto& kind) {
        // Has to be `if constexpr`: the lambda is compiled for both kinds, and neither builder
        // accepts the other's type.
        if constexpr (std::is_same_v<std::decay_t<decltype(kind)>, Video>) {
          return avc1(kind);
        } else {
          return mp4a(track, kind, id);
        }
      },
      track.kind);
  const Bytes stsd = full_atom("stsd", 0, {&entry_count, &entry});
  const Bytes times = stts(track);

  Bytes sync;
  sync.u32(clamp32(track.sync_samples.size()));
  for (uint32_t n : track.sync_samples) sync.u32(n);
  const bool video = std::holds_alternative<Video>(track.kind);
  // Without `stss` readers take every sample as a sync sample, which suits audio, so sync marks
  // recorded for audio go unused. Video gets the box even when it is empty.
  const Bytes stss = video ? full_atom("stss", 0, {&sync}) : Bytes{};

  Bytes sizes;
  // The leading 0 means there is no common size, so the sizes are listed one by one.
  sizes.u32(0).u32(clamp32(track.sizes.size()));
  for (uint32_t s : track.sizes) sizes.u32(s);
  const Bytes stsz = full_atom("stsz", 0, {&sizes});

  Bytes chunks;
  // One entry covers the file: from chunk 1 on, one sample per chunk, sample description 1. It
  // holds only because `write` records one chunk offset per sample.
  chunks.u32(1).u32(1).u32(1).u32(1);
  const Bytes stsc = full_atom("stsc", 0, {&chunks});

  Bytes offsets;
  offsets.u32(clamp32(track.chunk_offsets.size()));
  for (uint64_t o : track.chunk_offsets) offsets.u64(o);
  const Bytes co64 = full_atom("co64", 0, {&offsets});

  return atom("stbl", {&stsd, &times, &stss, &stsz, &stsc, &co64});
}

}  // namespace

uint64_t Track::movie_duration() const {
  // Multiplying first keeps the milliseconds: 10500 units at 90000 give 116, while dividing first
  // would give 0. The `max` avoids dividing by a timescale left at 0.
  return media_duration(*this) * 1000 / std::max<uint32_t>(timescale, 1);
}

Bytes track_box(const Track& track, uint32_t id) {
  const bool video = std::holds_alternative<Video>(track.kind);
  Bytes header;
  if (video) {
    header.u16(0).zeros(6);
  } else {
    header.u16(0).u16(0);
  }
  const Bytes media_header = video ? full_atom("vmhd", 1, {&header}) : full_atom("smhd", 0, {&header});
  const Bytes information = dinf();
  const Bytes table = stbl(track, id);
  const Bytes minf = atom("minf", {&media_header, &information, &table});
  const Bytes time = mdhd(track);
  const Bytes handler = hdlr(video);
  const Bytes mdia = atom("mdia", {&time, &handler, &minf});
  const Bytes head = tkhd(track, id);
  return atom("trak", {&head, &mdia});
}

}  // namespace mux

// ---- Muxer ------------------------------------------------------------------------------

namespace {

constexpr std::size_t kBuffer = 8192;

}  // namespace

Muxer::Muxer(mux::File file, std::vector<mux::Track> tracks)
    : file_(std::move(file)), tracks_(std::move(tracks)) {
  buffer_.reserve(kBuffer);
}

Muxer::~Muxer() = default;

Error Muxer::io_error(std::error_code error) const {
  return Error::io(file_.path().empty() ? std::string("MP4 file") : file_.path().string(), error);
}

std::error_code Muxer::flush_buffer() {
  if (buffer_.empty()) return {};
  // The buffer is emptied even after an error, so a later flush does not write the same bytes
  // again.
  const std::error_code error = file_.write_all(buffer_);
  buffer_.clear();
  return error;
}

std::error_code Muxer::put(std::span<const uint8_t> data) {
  // Flushing before the new data goes in keeps the bytes in order. With 48 bytes waiting, a
  // 20000-byte sample first pushes those out and then goes straight to the file, while a 100-byte
  // one is just copied behind them.
  if (buffer_.size() + data.size() > kBuffer) {
    if (std::error_code error = flush_buffer()) return error;
  }
  if (data.size() >= kBuffer) return file_.write_all(data);
  buffer_.insert(buffer_.end(), data.begin(), data.end());
  return {};
}

Result<Muxer> Muxer::start(mux::File file, std::vector<mux::Track> tracks) {
  Muxer m(std::move(file), std::move(tracks));
  const mux::Bytes head = mux::ftyp();
  mux::Bytes mdat;
  // A 32-bit size of 1 means the real size is the 64-bit field after the type. The 0 there holds
  // the place until `finish` patches it.
  mdat.u32(1).fourcc("mdat").u64(0);
  std::error_code error = m.put(head.data);
  if (!error) error = m.put(mdat.data);
  if (error) {
    m.buffer_.clear();
    return m.io_error(error);
  }
  m.mdat_start_ = head.size();
  m.position_ = m.mdat_start_ + mdat.size();
  return m;
}

std::optional<Error> Muxer::write(std::size_t track, std::span<const uint8_t> data,
                                  uint32_t duration, bool sync) {
  if (track >= tracks_.size()) return Error::clip(fmt::format("No MP4 track {}", track));
  // The tables change only once the bytes are accepted, so they never list a sample that failed.
  // Accepted may still mean buffered: an error here can stem from earlier samples, and success
  // does not mean the data is in the file.
  if (std::error_code error = put(data)) return io_error(error);
  mux::Track& t = tracks_[track];
  t.chunk_offsets.push_back(position_);
  t.sizes.push_back(mux::clamp32(data.size()));
  t.durations.push_back(duration);
  // `sizes` already includes this sample, so its length is the 1-based sample number; moving this
  // line above the push would be off by one.
  if (sync) t.sync_samples.push_back(mux::clamp32(t.sizes.size()));
  position_ += data.size();
  return std::nullopt;
}

std::optional<Error> Muxer::finish() && {
  // Closes the file whatever happens below (an uncommitted one is removed); a buffer left
  // over is dropped unwritten.
  struct Closer {
    Muxer& m;
    ~Closer() {
      m.buffer_.clear();
      // After a successful commit the writer is already gone and this does nothing; on the other
      // paths it removes the temporary.
      m.file_.discard();
    }
  } closer{*this};

  const uint64_t end = position_;
  uint64_t duration = 0;
  for (const mux::Track& t : tracks_) duration = std::max(duration, t.movie_duration());
  mux::Bytes moov;
  // The whole index is built before any of it is written, so a box that is too large fails with no
  // part of `moov` sent to the file.
  try {
    std::vector<mux::Bytes> parts;
    parts.push_back(mux::mvhd(duration, tracks_.size()));
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
      parts.push_back(mux::track_box(tracks_[i], mux::clamp32(uint64_t{i} + 1)));
    }
    const mux::Bytes body = mux::concat(parts);
    moov = mux::atom("moov", {&body});
  } catch (const std::length_error& e) {
    return Error::clip(e.what());
  }

  std::error_code error = put(moov.data);
  // `moov` has to leave the buffer before the seek, or it would land on top of the `mdat` header
  // and the samples.
  if (!error) error = flush_buffer();
  // Skips the 32-bit size and the type to reach the 64-bit size field.
  if (!error) error = file_.seek(mdat_start_ + 8);
  if (!error) {
    mux::Bytes size;
    // Counts the 16-byte header too: one 10-byte sample ends at 58, and 58 - 32 = 26.
    size.u64(end - mdat_start_);
    error = put(size.data);
  }
  if (!error) error = flush_buffer();
  if (error) return io_error(error);
  // Syncing comes before the commit, so a failure here still leaves the path as it was.
  if (std::error_code synced = file_.sync()) return io_error(synced);
  if (std::error_code placed = file_.commit()) return io_error(placed);
  return std::nullopt;
}

}  // namespace reelcap
