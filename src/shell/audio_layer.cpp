/*
 * Adapts an `audio::Audio` to the shell's audio interface: the adapter owns the sound front by
 * value and forwards events, updates and capture requests to it, while callers hold only the
 * interface pointer.
 */
#include "shell/audio_layer.h"

namespace game {
namespace {

class FrontLayer final : public layers::Audio {
 public:
  explicit FrontLayer(audio::Audio front) : front_(std::move(front)) {}
  void react(const app::AppEvent& event, const app::App& app) override { front_.react(event, app); }
  void update(const app::App& app, float dt) override { front_.update(app, dt); }
  std::optional<audio::MixCapture> capture() const override { return front_.capture(); }

 private:
  audio::Audio front_;
};

}  // namespace

std::unique_ptr<layers::Audio> audio_layer(audio::Audio front) {
  return std::make_unique<FrontLayer>(std::move(front));
}

}  // namespace game
