#pragma once
// The song tool behind `dovr-songs`: checks song texts, writes their canonical form and
// upgrades older texts in place.

#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dataformat/error.h"
#include "songs/track/graph/program.h"
#include "songs/track/graph/render_names.h"

namespace track::tool {

// The game's text of a built-in name ("title" ... "sfx"), or none.
std::optional<std::string_view> builtin_text(std::string_view name);
struct LoadedDocument {
  SongDocument document;
  std::optional<std::string> base;  // the folder relative paths start from
  // The files read for it: the song file, then each import at its resolved path; none
  // for a built-in text or a "std:" library.
  std::vector<std::string> files;
};
// The document of a built-in name or of a song file with its imports merged, whether or
// not it defines a song.
datafile::Result<LoadedDocument> load_document(std::string_view arg);
// The program of a built-in name (with the other game texts as its imports) or of a
// song file (its imports read against its folder; an import that cannot be read fails).
datafile::Result<SongProgram> load_program(std::string_view arg);
// The same, with the files read for it (as LoadedDocument::files) put in `files`.
datafile::Result<SongProgram> load_program(std::string_view arg, std::vector<std::string>& files);
// What follows "Error: " when `arg` fails: "{arg}: {message}", or the bare "reading {path}:
// {reason}" when the ARG's own file could not be read. Safe to print.
std::string failure_text(std::string_view arg, const datafile::ParseError& error);
// "{arg}: entry {song}, layers {n}, length {beats}, tempo {bpm}", with the bpm the song
// renders at, or "tempo {start} to {end}" for a tempo that moves.
std::string summary_line(std::string_view arg, const SongProgram& program);
// What `render` would refuse of the named song (or, without a name, of the first song of
// the program that it refuses): "{arg}: song {song} places {count} notes, more than the
// {budget} a song may have" (or subtracks, or the seconds of voices it makes), or "{path}: line {n}: {what}" for a name nothing defines, a sample file that cannot be
// opened, a loop of no length or a tempo that stops, with the file and line that hold it.
// Safe to print.
std::optional<std::string> render_error(const SongProgram& program, std::string_view arg,
                                        std::optional<std::string_view> song);
// The same; when it refuses nothing, `samples` holds the sample files the song reads, at
// their resolved paths (see song_layers::RenderRefusals::sample_files).
std::optional<std::string> render_error(const SongProgram& program, std::string_view arg,
                                        std::optional<std::string_view> song, std::vector<std::string>& samples);

// What a caller refuses of a song of the program beyond what `render_error` finds: the
// text after "Error: ", safe to print.
using SongRefusal =
    std::function<std::optional<std::string>(const SongProgram& program, std::string_view arg, std::string_view song)>;
// `check` of each ARG, each of its songs refused by `render_error`, then by `more`.
int check(std::span<const std::string> args, std::ostream& out, std::ostream& err, const SongRefusal& more);
// "{path}: line {n}: {message}", with the file (the ARG's own or the import the entry came
// from) and the line that hold the refusal; without a line for a refusal without a
// section. Safe to print.
std::string refusal_text(std::string_view arg, const song_layers::RenderRefusal& r);

// "Error: {path}: Cannot allocate memory\n", safe to print.
std::string out_of_memory_line(std::string_view path);

// Runs one command line (without the program name); the exit status.
int run(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace track::tool
