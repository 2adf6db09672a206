#pragma once
// The real-time song mixer: the rendered layer buffers of one song read frame by frame,
// each filtered, ducked, panned and gained from the shared values, with the due
// stingers, the master volume and the soft clipper; a loop window, or an end frame where
// a follower mixer takes over.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "audio/output/source.h"
#include "audio/track/mixer/mailbox.h"
#include "audio/track/mixer/shared_mix.h"
#include "audio/track/player/layer_buffer.h"

namespace audio::mix {

// One layer's rendered buffer and its read position (sample indexes, even).
struct MixerLayer {
  bool looping = false;
  std::size_t loop_start = 0;
  LayerBuffer buffer;
  std::size_t position = 0;

  MixerLayer(LayerBuffer buffer, bool looping, std::uint64_t loop_start_frame, std::uint64_t start_frame);
  std::optional<std::pair<float, float>> take_frame();
  void seek_to_frame(std::uint64_t frame);
};

struct PanGlide {
  float pan;
  float left;
  float right;
  explicit PanGlide(float pan);
  std::pair<float, float> advance(float target);
};

struct DuckRamp {
  float current = 1.0f;
  float target = 1.0f;
  float step = 0.0f;
  std::uint32_t serial = 0;
  void advance(const glide::Duck& duck);
};

namespace meter {
struct Accumulator {
  float peak = 0;
  float sum_squares = 0;
  void add(std::pair<float, float> frame);
  void publish(Meter& meter, std::uint64_t frames);
};
}  // namespace meter

struct LayerSlot {
  bool filter_enabled = false;
  float state_left = 0;
  float state_right = 0;
  float coefficient = 0;
  float volume = 1;
  DuckRamp duck;
  PanGlide pan{0.0f};
  meter::Accumulator meter;

  struct Out {
    std::pair<float, float> frame;
    float gain;
    float left;
    float right;
  };
  Out advance(const SharedMix& shared, std::size_t index, std::pair<float, float> frame);
};

struct PendingStinger {
  std::vector<float> buffer;  // stereo 44100 Hz
  std::uint64_t start = 0;    // mixer frame
  // Set by the mixer.
  std::uint64_t wait = 0;
  std::size_t read = 0;
};

class MasterMix;
using StingerBox = Mailbox<PendingStinger>;
using FollowerBox = Mailbox<std::unique_ptr<MasterMix>>;

struct LoopWindow {
  std::uint64_t to = 0;
  std::uint64_t at = 0;
};

class MasterMix final : public output::Source {
 public:
  MasterMix(std::vector<MixerLayer> layers, std::shared_ptr<SharedMix> shared, std::uint64_t start_frame,
            std::optional<LoopWindow> loop, bool follow_at_end, std::uint64_t end_frame,
            std::shared_ptr<StingerBox> stingers, std::shared_ptr<FollowerBox> follower);
  ~MasterMix() override;
  MasterMix(MasterMix&&) noexcept;
  MasterMix& operator=(MasterMix&&) noexcept;

  bool next(float& sample) override;
  std::uint16_t channels() const override { return 2; }
  std::uint32_t sample_rate() const override { return 44100; }
  std::optional<output::SeekError> try_seek(output::Duration time) override;
  // The speed factor a seek request is scaled by.
  void set_seek_speed(float speed) { seek_speed_ = speed; }

 private:
  void release();
  bool mix_frame(float& left, float& right);

  std::optional<LoopWindow> loop_;
  bool follow_at_end_ = false;
  std::uint64_t end_frame_ = 0;
  std::shared_ptr<StingerBox> stingers_;
  std::shared_ptr<FollowerBox> follower_;
  std::vector<MixerLayer> layers_;
  std::vector<LayerSlot> slots_;
  StingerBox::Node* active_ = nullptr;
  std::optional<float> pending_right_;
  std::shared_ptr<SharedMix> shared_;
  std::uint64_t position_ = 0;
  std::uint64_t meter_frames_ = 0;
  meter::Accumulator master_meter_;
  float seek_speed_ = 1.0f;
  bool ended_ = false;
};

}  // namespace audio::mix
