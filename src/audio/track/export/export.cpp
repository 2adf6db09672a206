#include "audio/track/export/export.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "audio/track/player/flatten.h"
#include "audio/track/player/render.h"

namespace audio::song_export {
namespace {

float param_or_zero(const effects::Params& params, const std::string& name) {
  const auto it = params.find(name);
  return it == params.end() ? 0.0f : it->second;
}

// Processed layer buffers, none where a layer was left out.
Result<std::vector<std::optional<Buffer>>> layers_of(const track::SongDocument& document, std::string_view song,
                                                     const std::optional<std::string>& base, bool honour) {
  Result<song_layers::SongLayers> resolved = song_layers::resolve_song_layers(document.sections, song);
  if (!resolved) return std::move(resolved).error();
  // The bank only borrows the document for the render.
  const DocumentBank bank(std::shared_ptr<const track::SongDocument>(&document, [](const track::SongDocument*) {}));
  const render::RenderArgs args{bank, base, resolved->tempo, resolved->params, false};
  auto rendered = render::render_layers_threaded(resolved->layers, args, honour);
  if (!rendered) return std::move(rendered).error();
  std::vector<std::optional<Buffer>>& out = *rendered;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!out[i]) continue;
    const song::Layer& l = *resolved->layers[i];
    Buffer& b = *out[i];
    if (l.cutoff_binding) {
      const float v = param_or_zero(resolved->params, l.cutoff_binding->param);
      const float hz = std::fmax(
          l.cutoff_binding->hz_at_0 + std::clamp(v, 0.0f, 1.0f) * (l.cutoff_binding->hz_at_1 - l.cutoff_binding->hz_at_0),
          1.0f);
      const float a = 1.0f - std::exp(hz * -6.2831855f / 44100.0f);
      float yl = 0, yr = 0;
      for (std::size_t k = 0; k + 1 < b.size(); k += 2) {
        yl += (b[k] - yl) * a;
        yr += (b[k + 1] - yr) * a;
        b[k] = yl;
        b[k + 1] = yr;
      }
    }
    const float gain = l.volume_binding
                           ? std::fmax(param_or_zero(resolved->params, l.volume_binding->param) * l.volume_binding->scale, 0.0f)
                           : l.volume;
    for (float& s : b) s *= gain;
  }
  return std::move(out);
}

}  // namespace

Result<std::vector<Buffer>> render_song_stems_with(const track::SongDocument& document, std::string_view song,
                                                   const std::optional<std::string>& base, bool honour) {
  auto layers = layers_of(document, song, base, honour);
  if (!layers) return std::move(layers).error();
  std::size_t longest = 0;
  for (const auto& b : *layers) longest = std::max(longest, b ? b->size() : 0);
  std::vector<Buffer> stems;
  for (auto& b : *layers) {
    if (!b || b->empty()) {
      stems.emplace_back();
      continue;
    }
    b->resize(longest, 0.0f);
    stems.push_back(std::move(*b));
  }
  return stems;
}

Result<std::vector<Buffer>> render_song_stems(const track::SongDocument& document, std::string_view song,
                                              const std::optional<std::string>& base) {
  return render_song_stems_with(document, song, base, true);
}

Result<Buffer> render_song_stereo_with(const track::SongDocument& document, std::string_view song,
                                       const std::optional<std::string>& base, bool honour) {
  auto layers = layers_of(document, song, base, honour);
  if (!layers) return std::move(layers).error();
  // The longest layer's buffer becomes the mix.
  std::optional<Buffer>* longest = nullptr;
  for (auto& b : *layers) {
    if (b && (!longest || (*longest)->size() < b->size())) longest = &b;
  }
  Buffer mix;
  if (longest) {
    mix = std::move(**longest);
    longest->reset();
    for (float& s : mix) s = 0.0f + s;
  }
  for (const auto& b : *layers) {
    if (!b) continue;
    for (std::size_t i = 0; i < b->size(); ++i) mix[i] += (*b)[i];
  }
  for (float& s : mix) s = render::soft_clip(s);
  return mix;
}

Result<Buffer> render_song_stereo(const track::SongDocument& document, std::string_view song,
                                  const std::optional<std::string>& base) {
  return render_song_stereo_with(document, song, base, true);
}

}  // namespace audio::song_export
