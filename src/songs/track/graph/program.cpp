#include "songs/track/graph/program.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "songs/track/format/entry.h"
#include "songs/track/format/source.h"
#include "songs/track/multisong/first_by_name.h"

namespace track {
namespace song_layers {
namespace {

float notes_end(std::span<const song::Note> notes) {
  float end = 0.0f;
  for (const song::Note& n : notes) end = std::fmax(end, n.start + n.duration());
  return end;
}

// The layers and motifs a layer's placements name, first entry of each name.
struct Placed {
  explicit Placed(const TrackSections& s) : layers(s.layers), motifs(s.motifs) {}
  FirstByName<song::Layer> layers;
  FirstByName<song::Motif> motifs;
};

// Notes and motif placements.
float own_end(const Placed& placed, const song::Layer& layer) {
  float end = notes_end(layer.notes);
  for (const song::MotifInstance& m : layer.motifs) {
    const song::Motif* motif = placed.motifs.get(m.motif);
    end = std::fmax(end, m.start + (motif ? notes_end(motif->notes) : 0.0f));
  }
  return end;
}

// The content end of each layer measured so far. Without cycles it does not depend on
// the path, so each layer is measured once.
using Ends = std::unordered_map<const song::Layer*, float>;

// `on_path`: the names of the layers being measured, which are not measured again inside
// themselves. Walks with a stack of its own, so that a long chain of placements cannot
// exhaust the thread's.
float content_end(const Placed& placed, const song::Layer& top, std::unordered_set<std::string_view>& on_path,
                  Ends& ends) {
  struct Frame {
    const song::Layer* layer;
    std::size_t next;       // the subtrack placement to measure next
    float end;
    float start;            // where the parent places this layer
    std::string_view name;  // the name put on the path for it
  };
  std::vector<Frame> frames{{&top, 0, own_end(placed, top), 0.0f, {}}};
  while (true) {
    Frame& f = frames.back();
    if (f.next < f.layer->subtracks.size()) {
      const song::SubtrackInstance& s = f.layer->subtracks[f.next++];
      if (on_path.count(s.layer)) continue;
      const song::Layer* sub = placed.layers.get(s.layer);
      if (!sub) continue;
      if (const auto it = ends.find(sub); it != ends.end()) {
        f.end = std::fmax(f.end, s.start + it->second);
        continue;
      }
      on_path.insert(s.layer);
      frames.push_back({sub, 0, own_end(placed, *sub), s.start, s.layer});
      continue;
    }
    const Frame done = f;
    frames.pop_back();
    ends.try_emplace(done.layer, done.end);
    if (frames.empty()) return done.end;
    on_path.erase(done.name);
    frames.back().end = std::fmax(frames.back().end, done.start + done.end);
  }
}

}  // namespace

float layer_content_end_recursive(const TrackSections& sections, const song::Layer& layer,
                                  std::vector<std::string>& stack) {
  std::unordered_set<std::string_view> on_path(stack.begin(), stack.end());
  Ends ends;
  return content_end(Placed(sections), layer, on_path, ends);
}

float song_length(const TrackSections& sections, const song::Song& song, std::span<const song::Layer* const> layers) {
  if (song.length) return *song.length;
  if (layers.empty()) return 0.0f;
  const Placed placed(sections);
  float end = 0.0f;
  std::unordered_set<std::string_view> on_path;
  Ends ends;
  for (const song::Layer* layer : layers) end = std::fmax(end, content_end(placed, *layer, on_path, ends));
  return end;
}

float render_bpm(float bpm) { return std::fmax(bpm, 1.0f); }

song::Tempo render_tempo(float bpm, float ratio, float length) {
  const float start = render_bpm(bpm);
  // A start raised to 1 bpm keeps the end written, not the ratio.
  const float end = bpm * ratio;
  if (!(bpm >= 1.0f) || !(end >= 1.0f)) ratio = std::fmax(end, 1.0f) / start;
  return song::Tempo{start, std::fmax(ratio, 0.001f), std::fmax(length, 1.1920929e-7f)};
}

}  // namespace song_layers

namespace {

template <class Text>
datafile::Result<SongProgram> build_from_sources(std::string_view entry,
                                                 std::span<const std::pair<Text, Text>> sources) {
  std::map<std::string, std::string_view, std::less<>> by_name;
  for (const auto& [name, text] : sources) by_name.insert_or_assign(std::string(name), std::string_view(text));
  const auto found = by_name.find(entry);
  if (found == by_name.end()) {
    return format::section_error(format::err(0, "entry '" + std::string(entry) + "' is not among the given sources"));
  }
  datafile::Result<SongDocument> doc = SongDocument::parse_with(found->second, false);
  if (!doc) return std::move(doc).error();
  const auto source = [&](const std::string& path, bool) -> std::optional<std::string> {
    if (auto lib = format::source::std_import(path)) return lib;
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view file = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    if (const auto it = by_name.find(file); it != by_name.end()) return std::string(it->second);
    return std::nullopt;
  };
  datafile::Result<void> r = doc->resolve_imports_with_strictness(std::nullopt, false, false, source);
  if (!r) return std::move(r).error();
  return SongProgram::from_document(std::move(*doc), std::nullopt);
}

// The names of the layers on a cycle of subtrack placements (a layer that places itself
// included): the names that a depth-first walk of the placement paths from every layer
// meets again on its own path. Found as strongly connected components, so that no path is
// walked twice, and without recursion, so that a long chain cannot exhaust the stack.
std::vector<std::string> layers_on_cycles(const TrackSections& s) {
  // One node per name, for its first layer; a placement of a name without a layer ends there.
  std::unordered_map<std::string_view, std::size_t> node_of;
  std::vector<const datafile::Named<song::Layer>*> nodes;
  for (const auto& item : s.layers.items) {
    if (node_of.try_emplace(item.name, nodes.size()).second) nodes.push_back(&item);
  }
  std::vector<std::vector<std::size_t>> placed(nodes.size());
  std::vector<bool> on_cycle(nodes.size(), false);
  for (std::size_t v = 0; v < nodes.size(); ++v) {
    for (const song::SubtrackInstance& sub : nodes[v]->value.subtracks) {
      const auto it = node_of.find(sub.layer);
      if (it == node_of.end()) continue;
      placed[v].push_back(it->second);
      if (it->second == v) on_cycle[v] = true;
    }
  }
  constexpr std::size_t kUnseen = static_cast<std::size_t>(-1);
  std::vector<std::size_t> order(nodes.size(), kUnseen);
  std::vector<std::size_t> low(nodes.size(), 0);
  std::vector<bool> open(nodes.size(), false);
  std::vector<std::size_t> component;  // open nodes in the order entered
  std::vector<std::size_t> position(nodes.size(), 0);  // where each node sits in `component`
  std::size_t next = 0;
  struct Step {
    std::size_t node;
    std::size_t edge;
  };
  std::vector<Step> walk;
  const auto enter = [&](std::size_t v) {
    order[v] = low[v] = next++;
    position[v] = component.size();
    component.push_back(v);
    open[v] = true;
    walk.push_back({v, 0});
  };
  for (std::size_t root = 0; root < nodes.size(); ++root) {
    if (order[root] != kUnseen) continue;
    enter(root);
    while (!walk.empty()) {
      const std::size_t v = walk.back().node;
      if (walk.back().edge < placed[v].size()) {
        const std::size_t w = placed[v][walk.back().edge++];
        if (order[w] == kUnseen) {
          enter(w);
        } else if (open[w]) {
          low[v] = std::min(low[v], order[w]);
        }
        continue;
      }
      walk.pop_back();
      if (!walk.empty()) low[walk.back().node] = std::min(low[walk.back().node], low[v]);
      if (low[v] != order[v]) continue;
      const auto first = component.begin() + static_cast<std::ptrdiff_t>(position[v]);
      const bool several = component.end() - first > 1;
      for (auto it = first; it != component.end(); ++it) {
        open[*it] = false;
        if (several) on_cycle[*it] = true;
      }
      component.erase(first, component.end());
    }
  }
  std::vector<std::string> names;
  for (std::size_t v = 0; v < nodes.size(); ++v) {
    if (on_cycle[v]) names.push_back(nodes[v]->name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

datafile::Result<SongProgram> SongProgram::from_sources(std::string_view entry,
                                                        std::span<const std::pair<std::string, std::string>> sources) {
  return build_from_sources<std::string>(entry, sources);
}

datafile::Result<SongProgram> SongProgram::from_sources(
    std::string_view entry, std::span<const std::pair<std::string_view, std::string_view>> sources) {
  return build_from_sources<std::string_view>(entry, sources);
}

datafile::Result<SongProgram> SongProgram::from_document(SongDocument document, std::optional<std::string> base) {
  if (format::Result<void> r = multisong::check_meta_directives(document); !r) {
    return format::section_error(std::move(r).error());
  }
  if (format::Result<void> r = multisong::check_section_preambles(document); !r) {
    return format::section_error(std::move(r).error());
  }
  if (document.sections.songs.items.empty()) {
    return format::section_error(format::err(0, "the entry document defines no song"));
  }
  SongProgram program;
  program.entry = document.sections.songs.items.front().name;
  program.document = std::move(document);
  program.base = std::move(base);
  return program;
}

const song::Song* SongProgram::entry_song() const { return resolve_song(document.sections, entry); }

std::optional<float> SongProgram::song_length(std::string_view name) const {
  const TrackSections& s = document.sections;
  const song::Song* song = resolve_song(s, name);
  if (!song) return std::nullopt;
  const FirstByName<song::Layer> by_name(s.layers);
  std::vector<const song::Layer*> layers;
  for (const std::string& l : song->layers) {
    if (const song::Layer* layer = by_name.get(l)) layers.push_back(layer);
  }
  return song_layers::song_length(s, *song, layers);
}

std::vector<std::string> SongProgram::cyclic_subtracks() const { return layers_on_cycles(document.sections); }

std::vector<std::string> SongProgram::unresolved_jump_markers() const {
  std::vector<std::string> out;
  for (const auto& item : document.sections.songs.items) {
    for (const song::JumpAt& j : item.value.jump_ats) {
      if (j.position.is_marker() && !j.position.beat_in(item.value.markers)) {
        out.push_back(item.name + "::" + *j.position.marker_name());
      }
    }
  }
  return out;
}

std::vector<std::string> SongProgram::unresolved_jump_targets() const {
  std::vector<std::string> out;
  const TrackSections& s = document.sections;
  const FirstByName<song::Song> songs(s.songs);
  for (const auto& item : s.songs.items) {
    for (const song::Jump& j : item.value.jumps) {
      if (!songs.get(j.target)) out.push_back(j.target);
    }
    for (const song::JumpAt& j : item.value.jump_ats) {
      if (!songs.get(j.jump.target)) out.push_back(j.jump.target);
    }
  }
  return out;
}

}  // namespace track
