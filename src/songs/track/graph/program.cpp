#include "songs/track/graph/program.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "songs/track/format/entry.h"
#include "songs/track/format/source.h"

namespace track {
namespace song_layers {
namespace {

float notes_end(std::span<const song::Note> notes) {
  float end = 0.0f;
  for (const song::Note& n : notes) end = std::fmax(end, n.start + n.duration());
  return end;
}

}  // namespace

float layer_content_end_recursive(const TrackSections& sections, const song::Layer& layer,
                                  std::vector<std::string>& stack) {
  float end = notes_end(layer.notes);
  for (const song::MotifInstance& m : layer.motifs) {
    const auto notes = resolve_motif(sections, m.motif);
    end = std::fmax(end, m.start + (notes ? notes_end(*notes) : 0.0f));
  }
  for (const song::SubtrackInstance& s : layer.subtracks) {
    if (std::find(stack.begin(), stack.end(), s.layer) != stack.end()) continue;
    const song::Layer* placed = resolve_layer(sections, s.layer);
    if (!placed) continue;
    stack.push_back(s.layer);
    end = std::fmax(end, s.start + layer_content_end_recursive(sections, *placed, stack));
    stack.pop_back();
  }
  return end;
}

float song_length(const TrackSections& sections, const song::Song& song, std::span<const song::Layer* const> layers) {
  if (song.length) return *song.length;
  float end = 0.0f;
  for (const song::Layer* layer : layers) {
    std::vector<std::string> stack;
    end = std::fmax(end, layer_content_end_recursive(sections, *layer, stack));
  }
  return end;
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

void walk_cycles(const TrackSections& s, const std::string& name, std::vector<std::string>& path,
                 std::vector<std::string>& found) {
  const song::Layer* layer = resolve_layer(s, name);
  if (!layer) return;
  for (const song::SubtrackInstance& sub : layer->subtracks) {
    if (std::find(path.begin(), path.end(), sub.layer) != path.end()) {
      found.push_back(sub.layer);
      continue;
    }
    path.push_back(sub.layer);
    walk_cycles(s, sub.layer, path, found);
    path.pop_back();
  }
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
  std::vector<const song::Layer*> layers;
  for (const std::string& l : song->layers) {
    if (const song::Layer* layer = resolve_layer(s, l)) layers.push_back(layer);
  }
  return song_layers::song_length(s, *song, layers);
}

std::vector<std::string> SongProgram::cyclic_subtracks() const {
  std::vector<std::string> found;
  for (const auto& item : document.sections.layers.items) {
    std::vector<std::string> path{item.name};
    walk_cycles(document.sections, item.name, path, found);
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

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
  for (const auto& item : s.songs.items) {
    for (const song::Jump& j : item.value.jumps) {
      if (!resolve_jump(s, j)) out.push_back(j.target);
    }
    for (const song::JumpAt& j : item.value.jump_ats) {
      if (!resolve_jump(s, j.jump)) out.push_back(j.jump.target);
    }
  }
  return out;
}

}  // namespace track
