#include "songs/tool/songs_tool.h"

#include <filesystem>
#include <limits>
#include <ostream>
#include <vector>

#include "common/atomic_file.h"
#include "songs/track/format/entry.h"
#include "songs/track/format/source.h"
#include "songs/track/format/values.h"
#include "songs/track/serialize/numbers.h"
#include "songs/track/upgrade/upgrade.h"

namespace track::tool {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUsage =
    "Usage: dovr-songs check ARG...\n"
    "       dovr-songs write ARG\n"
    "       dovr-songs upgrade FILE [--song NAME] [--grid N]\n"
    "       dovr-songs sound ARG SOUND (OUT.wav | --live) [--pitch STEPS] [--ms N | --sustain SECONDS]\n"
    "       dovr-songs render ARG OUT.wav [--song NAME]\n"
    "ARG is a built-in text (title, roam, drive, boss, tense, mystery, finale, ending, sounds, sfx) or a song file.\n";

constexpr std::size_t kMaxGrid = 4096;

// The text of a built-in name or of a file.
datafile::Result<std::string> text_of(std::string_view arg) {
  if (const auto text = builtin_text(arg)) return std::string(*text);
  return read_source(arg);
}

std::optional<std::string> folder_of(std::string_view path) {
  const fs::path parent = fs::path(path).parent_path();
  if (parent.empty()) return std::nullopt;
  return parent.string();
}

int usage(std::ostream& err) {
  err << kUsage;
  return 1;
}

int check(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return usage(err);
  int status = 0;
  for (const std::string& arg : args) {
    datafile::Result<SongProgram> program = load_program(arg);
    if (!program) {
      err << "Error: " << arg << ": " << program.error().message() << "\n";
      status = 1;
      continue;
    }
    out << summary_line(arg, *program) << "\n";
    for (const std::string& layer : program->cyclic_subtracks()) {
      err << "Warning: " << arg << ": cyclic subtrack " << layer << "\n";
    }
    for (const std::string& marker : program->unresolved_jump_markers()) {
      err << "Warning: " << arg << ": unknown marker " << marker << "\n";
    }
    for (const std::string& target : program->unresolved_jump_targets()) {
      err << "Warning: " << arg << ": unknown jump target " << target << "\n";
    }
  }
  return status;
}

int write(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) return usage(err);
  datafile::Result<std::string> text = text_of(args[0]);
  datafile::Result<SongDocument> doc =
      text ? SongDocument::parse_with(*text, false) : datafile::Result<SongDocument>(std::move(text).error());
  if (!doc) {
    err << "Error: " << args[0] << ": " << doc.error().message() << "\n";
    return 1;
  }
  out << doc->serialize();
  return 0;
}

int upgrade(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return usage(err);
  const std::string& file = args[0];
  std::string song_name = fs::path(file).stem().string();
  std::size_t grid = 12;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--song" && i + 1 < args.size()) {
      song_name = args[++i];
    } else if (args[i] == "--grid" && i + 1 < args.size()) {
      const auto n = format::read_unsigned(args[++i], kMaxGrid);
      if (!n || *n == 0) {
        err << "Error: --grid takes a whole number from 1 to " << kMaxGrid << ", got '" << args[i] << "'\n";
        return 1;
      }
      grid = static_cast<std::size_t>(*n);
    } else {
      return usage(err);
    }
  }
  const auto fail = [&](const std::string& message) {
    err << "Error: " << file << ": " << message << "\n";
    return 1;
  };
  datafile::Result<std::string> text = read_source(file);
  if (!text) return fail(text.error().message());
  datafile::Result<SongDocument> doc = SongDocument::parse_with(*text, false);
  if (!doc) return fail(doc.error().message());
  datafile::Result<bool> changed = upgrade::upgrade_pre_0_20(*doc, song_name);
  if (!changed) return fail(changed.error().message());
  const bool scales_changed = !upgrade::scales::upgrade_scale_tunings(*doc, grid).empty();
  if (!*changed && !scales_changed) {
    out << file << ": nothing to upgrade\n";
    return 0;
  }
  if (const std::error_code ec = common::write_file_atomically(file, doc->serialize())) return fail(ec.message());
  out << "upgraded " << file << "\n";
  return 0;
}

}  // namespace

std::optional<std::string_view> builtin_text(std::string_view name) {
  static constexpr std::string_view kNames[] = {"title",   "roam",   "drive",  "boss",   "tense",
                                                "mystery", "finale", "ending", "sounds", "sfx"};
  for (std::string_view n : kNames) {
    if (n == name) return format::source::game_source(std::string(name) + ".track");
  }
  return std::nullopt;
}

datafile::Result<LoadedDocument> load_document(std::string_view arg) {
  if (builtin_text(arg)) {
    datafile::Result<SongProgram> program = load_program(arg);
    if (!program) return std::move(program).error();
    return LoadedDocument{std::move(program->document), std::move(program->base)};
  }
  datafile::Result<std::string> text = read_source(arg);
  if (!text) return std::move(text).error();
  datafile::Result<SongDocument> doc = SongDocument::parse_with(*text, false);
  if (!doc) return std::move(doc).error();
  std::optional<datafile::ParseError> import_error;
  const auto source = [&](const std::string& path, bool) -> std::optional<std::string> {
    if (import_error) return std::nullopt;
    datafile::Result<std::string> imported = read_source(path);
    if (!imported) {
      import_error.emplace(std::move(imported).error());
      return std::nullopt;
    }
    return std::move(*imported);
  };
  datafile::Result<void> r = doc->resolve_imports_with_strictness(folder_of(arg), false, false, source);
  if (import_error) return std::move(*import_error);
  if (!r) return std::move(r).error();
  return LoadedDocument{std::move(*doc), folder_of(arg)};
}

datafile::Result<SongProgram> load_program(std::string_view arg) {
  if (builtin_text(arg)) return SongProgram::from_sources(std::string(arg) + ".track", format::source::game_sources());
  datafile::Result<LoadedDocument> loaded = load_document(arg);
  if (!loaded) return std::move(loaded).error();
  return SongProgram::from_document(std::move(loaded->document), std::move(loaded->base));
}

std::string summary_line(std::string_view arg, const SongProgram& program) {
  const song::Song* song = program.entry_song();
  const std::size_t layers = song ? song->layers.size() : 0;
  const float length = program.song_length(program.entry).value_or(0.0f);
  const float bpm = song ? song->tempo.bpm : 0.0f;
  return std::string(arg) + ": entry " + program.entry + ", layers " + std::to_string(layers) + ", length " +
         serialize::plain_float(length) + ", tempo " + serialize::plain_float(bpm);
}

int run(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return usage(err);
  const std::string& command = args[0];
  const std::span<const std::string> rest = args.subspan(1);
  if (command == "check") return check(rest, out, err);
  if (command == "write") return write(rest, out, err);
  if (command == "upgrade") return upgrade(rest, out, err);
  if (command == "-h" || command == "--help") {
    out << kUsage;
    return 0;
  }
  return usage(err);
}

}  // namespace track::tool
