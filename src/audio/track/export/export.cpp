#include "audio/track/export/export.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

#include "audio/track/player/flatten.h"
#include "audio/track/player/render.h"

namespace audio::song_export {
namespace {

float param_or_zero(const effects::Params& params, const std::string& name) {
  const auto it = params.find(name);
  return it == params.end() ? 0.0f : it->second;
}

// A processed layer: its samples with the bound cutoff applied, and the gain it is mixed
// at. A trimmed layer keeps only its samples from the first to the last that is not zero,
// from `offset` on; `size` is the length it was rendered at.
struct Processed {
  Buffer buffer;
  float gain;
  std::size_t offset = 0;
  std::size_t size = 0;
};

Processed process(const song::Layer& l, const effects::Params& params, Buffer&& b, bool trim) {
  if (l.cutoff_binding) {
    const float v = param_or_zero(params, l.cutoff_binding->param);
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
                         ? std::fmax(param_or_zero(params, l.volume_binding->param) * l.volume_binding->scale, 0.0f)
                         : l.volume;
  Processed p{std::move(b), gain, 0, 0};
  p.size = p.buffer.size();
  // A zero sample times a finite gain adds nothing to the mix (its sums never hold -0),
  // so it need not be kept.
  if (!trim || !std::isfinite(gain)) return p;
  const float* first = std::find_if(p.buffer.begin(), p.buffer.end(), [](float x) { return x != 0.0f; });
  const float* last = p.buffer.end();
  while (last > first && last[-1] == 0.0f) --last;
  const auto kept = static_cast<std::size_t>(last - first);
  p.offset = static_cast<std::size_t>(first - p.buffer.begin());
  if (kept < p.buffer.capacity() / 4 * 3) {
    p.buffer = Buffer(std::span<const float>(first, kept));
  } else {
    if (p.offset > 0) std::copy(first, last, p.buffer.begin());
    p.buffer.resize(kept);
  }
  return p;
}

// The bank only borrows the document for the render.
DocumentBank borrowed_bank(const track::SongDocument& document) {
  return DocumentBank(std::shared_ptr<const track::SongDocument>(&document, [](const track::SongDocument*) {}));
}

// Processed layers, none where a layer was left out.
Result<std::vector<std::optional<Processed>>> layers_of(const track::SongDocument& document, std::string_view song,
                                                        const std::optional<std::string>& base, bool honour,
                                                        unsigned workers) {
  Result<song_layers::SongLayers> resolved = song_layers::resolve_song_layers(document.sections, song);
  if (!resolved) return std::move(resolved).error();
  const DocumentBank bank = borrowed_bank(document);
  const render::RenderArgs args{bank, base, resolved->tempo, resolved->params, false};
  std::vector<std::optional<Processed>> out(resolved->layers.size());
  Result<void> rendered =
      render::render_layers_each(resolved->layers, args, honour, workers, [&](std::size_t i, Buffer&& b) {
        out[i] = process(*resolved->layers[i], resolved->params, std::move(b), false);
      });
  if (!rendered) return std::move(rendered).error();
  return out;
}

// The stereo mix keeps at most this much of the layers' trimmed samples from the first
// render; the layers past it are rendered again, a few at a time, when their turn to be
// mixed comes.
constexpr std::size_t kKeptBytes = std::size_t{256} << 20;

// Adds the layers to the mix in their order, block by block.
void add_layers(Buffer& mix, std::span<const Processed* const> layers) {
  constexpr std::size_t kBlock = 4096;
  for (std::size_t from = 0; from < mix.size(); from += kBlock) {
    const std::size_t to = std::min(from + kBlock, mix.size());
    for (const Processed* p : layers) {
      const std::size_t begin = std::max(from, p->offset);
      const std::size_t end = std::min(to, p->offset + p->buffer.size());
      const float* b = p->buffer.data();
      for (std::size_t i = begin; i < end; ++i) mix[i] += b[i - p->offset] * p->gain;
    }
  }
}

template <class T>
const datafile::Named<T>* entry_at(const datafile::SectionList<T>& list, const T* value) {
  for (const auto& item : list.items) {
    if (&item.value == value) return &item;
  }
  return nullptr;
}

track::song_layers::RenderRefusal located(const track::TrackSections& s, Refusal&& r) {
  track::song_layers::RenderRefusal out;
  out.message = r.error.message();
  if (!r.site) return out;
  const auto at = [&](const auto& list, const auto* value) {
    using T = std::remove_cvref_t<decltype(*value)>;
    if (const datafile::Named<T>* item = entry_at(list, value)) {
      out.section = std::string(T::section_name);
      out.entry = item->name;
      out.origin = item->origin;
      out.keyword = std::move(r.site->keyword);
      out.name = std::move(r.site->name);
      out.last = r.site->last;
    }
  };
  std::visit(
      [&](const auto* entry) {
        using T = std::remove_cvref_t<decltype(*entry)>;
        if constexpr (std::is_same_v<T, song::Layer>) at(s.layers, entry);
        if constexpr (std::is_same_v<T, song::Sound>) at(s.sounds, entry);
        if constexpr (std::is_same_v<T, song::Sample>) at(s.samples, entry);
      },
      r.site->entry);
  return out;
}

}  // namespace

datafile::Result<std::uint64_t, track::song_layers::RenderRefusal> check_song(const track::SongDocument& document,
                                                                              std::string_view song,
                                                                              const std::optional<std::string>& base,
                                                                              bool honour) {
  const track::TrackSections& s = document.sections;
  Result<song_layers::SongLayers> resolved = song_layers::resolve_song_layers(s, song);
  if (!resolved) {
    track::song_layers::RenderRefusal r;
    r.message = resolved.error().message();
    if (resolved.error().kind == PlayerError::Kind::UnknownLayer) {
      const auto* named = entry_at(s.songs, track::resolve_song(s, song));
      r.section = "Songs";
      r.entry = std::string(song);
      r.origin = named ? named->origin : std::nullopt;
      r.keyword = "@layer";
      r.name = resolved.error().name;
    }
    return r;
  }
  const DocumentBank bank = borrowed_bank(document);
  const render::RenderArgs args{bank, base, resolved->tempo, resolved->params, false};
  // The mix is as long as its longest layer.
  std::uint64_t frames = 0;
  for (const std::size_t i : render::rendered_layers(resolved->layers, honour)) {
    Refused<std::uint64_t> r = render::prepare_layer(*resolved->layers[i], args);
    if (!r) return located(s, std::move(r).error());
    frames = std::max(frames, *r);
  }
  return frames;
}

Result<std::vector<Buffer>> render_song_stems_with(const track::SongDocument& document, std::string_view song,
                                                   const std::optional<std::string>& base, bool honour,
                                                   unsigned workers) {
  auto layers = layers_of(document, song, base, honour, workers);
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
                                       const std::optional<std::string>& base, bool honour, unsigned workers) {
  Result<song_layers::SongLayers> resolved = song_layers::resolve_song_layers(document.sections, song);
  if (!resolved) return std::move(resolved).error();
  const DocumentBank bank = borrowed_bank(document);
  const render::RenderArgs args{bank, base, resolved->tempo, resolved->params, false};
  const std::vector<const song::Layer*>& all = resolved->layers;
  // Each layer is processed and trimmed on the thread that rendered it; one whose samples
  // do not fit beside those kept keeps only its length.
  std::vector<std::optional<Processed>> layers(all.size());
  std::vector<char> dropped(all.size(), 0);  // written from the render threads
  std::atomic<std::size_t> kept_bytes{0};
  Result<void> rendered = render::render_layers_each(all, args, honour, workers, [&](std::size_t i, Buffer&& b) {
    Processed p = process(*all[i], resolved->params, std::move(b), true);
    const std::size_t bytes = p.buffer.size() * sizeof(float);
    if (kept_bytes.fetch_add(bytes) + bytes > kKeptBytes) {
      kept_bytes.fetch_sub(bytes);
      p.buffer = Buffer();
      dropped[i] = 1;
    }
    layers[i] = std::move(p);
  });
  if (!rendered) return std::move(rendered).error();
  // The dropped layers among `which`, rendered again alike.
  const auto again = [&](std::span<const std::size_t> which) -> Result<void> {
    std::vector<const song::Layer*> subset;
    for (std::size_t i : which) subset.push_back(all[i]);
    return render::render_layers_each(subset, args, false, workers, [&](std::size_t j, Buffer&& b) {
      layers[which[j]] = process(*subset[j], resolved->params, std::move(b), true);
    });
  };
  // The longest layer's samples become the mix: each sample is the layers' scaled
  // samples summed from 0 in the order longest first, then the rest as they come, and
  // clipped.
  std::size_t longest = all.size();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (layers[i] && (longest == all.size() || layers[longest]->size < layers[i]->size)) longest = i;
  }
  if (longest == all.size()) return Buffer{};
  if (dropped[longest]) {
    if (Result<void> r = again(std::span(&longest, 1)); !r) return std::move(r).error();
  }
  Processed& first = *layers[longest];
  Buffer mix;
  if (first.offset == 0 && first.buffer.size() == first.size) {
    mix = std::move(first.buffer);
  } else {
    mix = Buffer(first.size);
    std::copy(first.buffer.begin(), first.buffer.end(), mix.begin() + static_cast<std::ptrdiff_t>(first.offset));
  }
  for (float& s : mix) s = 0.0f + s * first.gain;
  layers[longest].reset();
  // The rest in runs holding at most one layer per worker to render again, and no more of
  // their samples than the mix keeps (one layer at least); each run is mixed and let go
  // before the next.
  const std::size_t per_run = workers == 0 ? render::default_render_workers() : workers;
  std::vector<std::size_t> run, to_render;
  std::size_t run_bytes = 0;
  const auto mix_run = [&]() -> Result<void> {
    if (!to_render.empty()) {
      if (Result<void> r = again(to_render); !r) return r;
    }
    std::vector<const Processed*> parts;
    for (std::size_t k : run) parts.push_back(&*layers[k]);
    add_layers(mix, parts);
    for (std::size_t k : run) layers[k].reset();
    run.clear();
    to_render.clear();
    run_bytes = 0;
    return {};
  };
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!layers[i]) continue;
    const std::size_t bytes = dropped[i] ? layers[i]->size * sizeof(float) : 0;
    if (!to_render.empty() && (to_render.size() == per_run || bytes > kKeptBytes - std::min(run_bytes, kKeptBytes))) {
      if (Result<void> r = mix_run(); !r) return std::move(r).error();
    }
    run.push_back(i);
    if (dropped[i]) {
      to_render.push_back(i);
      run_bytes += bytes;
    }
  }
  if (!run.empty()) {
    if (Result<void> r = mix_run(); !r) return std::move(r).error();
  }
  // The clip leaves samples up to 0.8 in magnitude as they are; most blocks have none above.
  constexpr std::size_t kBlock = 4096;
  for (std::size_t from = 0; from < mix.size(); from += kBlock) {
    const std::size_t to = std::min(from + kBlock, mix.size());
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
