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

// A processed layer: its buffer with the bound cutoff applied, and the gain it is mixed at.
struct Processed {
  Buffer buffer;
  float gain;
};

// Processed layers, none where a layer was left out.
Result<std::vector<std::optional<Processed>>> layers_of(const track::SongDocument& document, std::string_view song,
                                                        const std::optional<std::string>& base, bool honour) {
  Result<song_layers::SongLayers> resolved = song_layers::resolve_song_layers(document.sections, song);
  if (!resolved) return std::move(resolved).error();
  // The bank only borrows the document for the render.
  const DocumentBank bank(std::shared_ptr<const track::SongDocument>(&document, [](const track::SongDocument*) {}));
  const render::RenderArgs args{bank, base, resolved->tempo, resolved->params, false};
  auto rendered = render::render_layers_threaded(resolved->layers, args, honour);
  if (!rendered) return std::move(rendered).error();
  std::vector<std::optional<Processed>> out(rendered->size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!(*rendered)[i]) continue;
    const song::Layer& l = *resolved->layers[i];
    Buffer& b = *(*rendered)[i];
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
    out[i] = Processed{std::move(b), gain};
  }
  return out;
}

}  // namespace

Result<std::vector<Buffer>> render_song_stems_with(const track::SongDocument& document, std::string_view song,
                                                   const std::optional<std::string>& base, bool honour) {
  auto layers = layers_of(document, song, base, honour);
  if (!layers) return std::move(layers).error();
  std::size_t longest = 0;
  for (const auto& p : *layers) longest = std::max(longest, p ? p->buffer.size() : 0);
  std::vector<Buffer> stems;
  for (auto& p : *layers) {
    if (!p || p->buffer.empty()) {
      stems.emplace_back();
      continue;
    }
    for (float& s : p->buffer) s *= p->gain;
    p->buffer.resize(longest, 0.0f);
    stems.push_back(std::move(p->buffer));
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
  // The longest layer's buffer becomes the mix: each sample is the layers' scaled
  // samples summed from 0 in the order longest first, then the rest as they come, and
  // clipped, in one pass over the buffers.
  std::optional<Processed>* longest = nullptr;
  for (auto& p : *layers) {
    if (p && (!longest || (*longest)->buffer.size() < p->buffer.size())) longest = &p;
  }
  if (!longest) return Buffer{};
  Buffer mix = std::move((*longest)->buffer);
  const float longest_gain = (*longest)->gain;
  longest->reset();
  std::vector<const Processed*> rest;
  for (const auto& p : *layers) {
    if (p) rest.push_back(&*p);
  }
  constexpr std::size_t kBlock = 4096;
  for (std::size_t from = 0; from < mix.size(); from += kBlock) {
    const std::size_t to = std::min(from + kBlock, mix.size());
    for (std::size_t i = from; i < to; ++i) mix[i] = 0.0f + mix[i] * longest_gain;
    for (const Processed* p : rest) {
      const std::size_t end = std::min(to, p->buffer.size());
      for (std::size_t i = from; i < end; ++i) mix[i] += p->buffer[i] * p->gain;
    }
    // The clip leaves samples up to 0.8 in magnitude as they are; most blocks have none above.
    bool loud = false;
    for (std::size_t i = from; i < to; ++i) loud |= std::fabs(mix[i]) > 0.8f;
    if (loud) {
      for (std::size_t i = from; i < to; ++i) mix[i] = render::soft_clip(mix[i]);
    }
  }
  return mix;
}

Result<Buffer> render_song_stereo(const track::SongDocument& document, std::string_view song,
                                  const std::optional<std::string>& base) {
  return render_song_stereo_with(document, song, base, true);
}

}  // namespace audio::song_export
