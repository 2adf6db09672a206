/*
 * Runs the song tool's commands: run picks a handler by the first argument, and the handler writes
 * results to out, errors and warnings to err, and returns the exit status. An ARG is tried as a
 * built-in name first and then as a source to read. Writing and upgrading parse that one text
 * alone, while checking goes through load_program, which also merges its imports. A check then
 * asks render_error_with about the songs before it prints a summary. A refusal names an entry and
 * a word in it, so refusal_text reads the text again to find the line. Error messages pass through
 * printable because they may quote bytes from files or arguments.
 */
#include "songs/tool/songs_tool.h"

#include <filesystem>
#include <limits>
#include <new>
#include <ostream>
#include <variant>
#include <vector>

#include "common/atomic_file.h"
#include "common/utf8.h"
#include "songs/track/format/entry.h"
#include "songs/track/format/source.h"
#include "songs/track/format/values.h"
#include "dataformat/blocks.h"
#include "songs/track/graph/placed_count.h"
#include "songs/track/graph/render_names.h"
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

// Largest --grid value, itself accepted: 4096 passes and 4097 is an error.
constexpr std::size_t kMaxGrid = 4096;

// A song file named on the command line that could not be read: "reading {path}: {reason}".
class EntryReadError : public datafile::Error {
 public:
  // The whole message is built here, so the error keeps no view of path and may outlive it.
  EntryReadError(std::string_view path, std::string reason) : text_("reading " + std::string(path) + ": " + reason) {}
  std::string message() const override { return text_; }

 private:
  std::string text_;
};

// The text of a built-in name or of a song file; "std:" names and addresses answer as imports do.
datafile::Result<std::string> text_of(std::string_view arg) {
  // A built-in name wins over a file of the same name: "title" is the game's text, while "./title"
  // reads a file.
  if (const auto text = builtin_text(arg)) return std::string(*text);
  format::Result<std::string> text = format::source::read_source(arg);
  if (text) return std::move(*text);
  const format::ParseError& e = text.error();
  // Only a failed read of a plain path becomes an EntryReadError, the type failure_text looks for
  // to leave out the "{arg}: " prefix. Other failures keep the form they have for imports.
  if (e.kind() == format::ParseError::Kind::ImportRead && !format::source::is_std_path(arg)) {
    return datafile::ParseError::section(datafile::box_error(EntryReadError(arg, e.text())));
  }
  return format::section_error(std::move(text).error());
}

// The folder part of a path, or none when there is none: "songs/a.track" gives "songs" and
// "a.track" gives nullopt, not an empty string.
std::optional<std::string> folder_of(std::string_view path) {
  const fs::path parent = fs::path(path).parent_path();
  if (parent.empty()) return std::nullopt;
  return parent.string();
}

// The text an entry was read from: the ARG's own, or the import its origin names.
std::optional<std::string> entry_text(std::string_view arg, const std::optional<std::string>& origin) {
  // No origin means the entry stands in the ARG's own text. A text that can't be read gives none
  // here, and the refusal is then printed without a line number.
  if (!origin) {
    datafile::Result<std::string> text = text_of(arg);
    if (!text) return std::nullopt;
    return std::move(*text);
  }
  // The imports of a built-in text are game texts too, so they are looked up by file name alone:
  // an origin "x/sounds.track" asks for "sounds.track". Without a match the origin is read as an
  // ordinary source.
  if (builtin_text(arg) && !format::source::is_std_path(*origin)) {
    if (const auto text = format::source::game_source(fs::path(*origin).filename().string())) return std::string(*text);
  }
  datafile::Result<std::string> text = read_source(*origin);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The name as written in its own file, before an aliased import qualified it.
std::string_view unqualified(std::string_view name) {
  // Cuts after the last "::", so "a::b::c" gives "c"; a name without "::" comes back whole.
  const std::size_t at = name.rfind("::");
  return at == std::string_view::npos ? name : name.substr(at + 2);
}

// Compares whole words, so looking for "pad" does not stop at "pad2".
bool holds_word(std::string_view text, std::string_view word) {
  while (!text.empty()) {
    const format::Split s = format::split_first_word(text);
    if (s.head == word) return true;
    text = s.rest;
  }
  return false;
}

const datafile::Instance* find_entry(const datafile::SplitDocument& doc, std::string_view section,
                                     std::string_view entry) {
  // The full name is tried in every block before the short one, so an exact match wins over an
  // entry that only shares the last part. The result points into doc and is valid only as long as
  // doc is.
  for (const std::string_view name : {entry, unqualified(entry)}) {
    for (const datafile::Block& b : doc.blocks) {
      if (b.name != section) continue;
      for (const datafile::Instance& i : b.instances) {
        if (i.name == name) return &i;
      }
    }
  }
  return nullptr;
}

// The file line a refusal belongs to: the line of its keyword that names it, else any line
// of the entry that names it, else the entry's header.
std::optional<std::size_t> refusal_line(std::string_view text, const song_layers::RenderRefusal& r) {
  datafile::Result<datafile::SplitDocument> doc = datafile::split_document(text);
  if (!doc) return std::nullopt;
  const datafile::Instance* entry = find_entry(*doc, r.section, r.entry);
  if (!entry) return std::nullopt;
  std::optional<std::size_t> keyword_line;
  std::optional<std::size_t> word_line;
  // The same order as in find_entry: a keyword line found with the full name returns before the
  // short name is tried. A word_line from the first pass is also kept over one from the second.
  for (const std::string_view name : {std::string_view(r.name), unqualified(r.name)}) {
    for (std::size_t i = 0; i < entry->lines.size(); ++i) {
      const std::size_t line = entry->line + i;
      const format::Split s = format::split_first_word(format::trim(entry->lines[i]));
      // An empty name counts as present in any line, so a refusal that has only a keyword lands on
      // that keyword's line.
      const bool names = name.empty() || s.rest.find(name) != std::string_view::npos;
      // Without a keyword the line must begin with the name itself; with one it must begin with
      // the keyword and have the name after it. With neither, nothing matches and the header line
      // is the answer.
      if (r.keyword.empty() ? !name.empty() && s.head == name : s.head == r.keyword && names) {
        // When r.last is set, later matches overwrite earlier ones and the scan runs to the end of
        // the entry; otherwise the first match ends it.
        if (!keyword_line || r.last) keyword_line = line;
        if (!r.last) break;
      }
      if (!word_line && !name.empty() && (s.head == name || holds_word(s.rest, name))) word_line = line;
    }
    if (keyword_line) return keyword_line;
  }
  if (word_line) return word_line;
  return entry->line > 1 ? entry->line - 1 : entry->line;
}

int usage(std::ostream& err) {
  err << kUsage;
  return 1;
}

// Declared ahead because check_one calls it; the definition is in the second unnamed namespace
// below. The default for samples belongs on this declaration only, as C++ does not allow it to be
// repeated at the definition.
std::optional<std::string> render_error_with(const SongProgram& program, std::string_view arg,
                                             std::optional<std::string_view> song, const SongRefusal* more,
                                             std::vector<std::string>* samples = nullptr);

// One ARG of `check`: its summary and warnings, or its error; the status.
int check_one(const std::string& arg, std::ostream& out, std::ostream& err, const SongRefusal* more) {
  datafile::Result<SongProgram> program = load_program(arg);
  if (!program) {
    err << "Error: " << failure_text(arg, program.error()) << "\n";
    return 1;
  }
  // Asked before anything goes to out, so a refused ARG prints an error and no summary. With
  // nullopt the songs of the program are gone through, not just its entry.
  if (const auto refused = render_error_with(*program, arg, std::nullopt, more)) {
    err << "Error: " << *refused << "\n";
    return 1;
  }
  out << common::utf8::printable(summary_line(arg, *program)) << "\n";
  const auto warn = [&](std::string_view what, const std::string& name) {
    err << "Warning: " << common::utf8::printable(std::string(arg) + ": " + std::string(what) + " " + name) << "\n";
  };
  // Warnings leave the status at 0: a song with a cyclic subtrack or an unknown jump target still
  // passes.
  for (const std::string& layer : program->cyclic_subtracks()) warn("cyclic subtrack", layer);
  for (const std::string& marker : program->unresolved_jump_markers()) warn("unknown marker", marker);
  for (const std::string& target : program->unresolved_jump_targets()) warn("unknown jump target", target);
  return 0;
}

// more may be null, which means there are no refusals beyond the built-in ones.
int check_with(std::span<const std::string> args, std::ostream& out, std::ostream& err, const SongRefusal* more) {
  if (args.empty()) return usage(err);
  int status = 0;
  for (const std::string& arg : args) {
    // The try sits inside the loop, so running out of memory on one ARG is reported for that ARG
    // and the next ones are still checked. The status stays 1 once any of them has failed.
    try {
      status |= check_one(arg, out, err, more);
    } catch (const std::bad_alloc&) {
      err << out_of_memory_line(arg);
      status = 1;
    }
  }
  return status;
}


// Prints the canonical form of one text. Imports are parsed but not resolved, so they stay imports
// in the output instead of being merged into it.
int write(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) return usage(err);
  datafile::Result<std::string> text = text_of(args[0]);
  // A read error is carried over into doc, so reading and parsing share the one error branch
  // below.
  datafile::Result<SongDocument> doc =
      text ? SongDocument::parse_with(*text, false) : datafile::Result<SongDocument>(std::move(text).error());
  if (!doc) {
    err << "Error: " << failure_text(args[0], doc.error()) << "\n";
    return 1;
  }
  out << doc->serialize();
  return 0;
}

int upgrade(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return usage(err);
  const std::string& file = args[0];
  // Without --song the song is named after the file: "dir/old.track" gives "old".
  std::string song_name = fs::path(file).stem().string();
  std::size_t grid = 12;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // A flag that comes last has no value and falls through to the usage text. When a flag is
    // repeated, the later value wins.
    if (args[i] == "--song" && i + 1 < args.size()) {
      song_name = args[++i];
    } else if (args[i] == "--grid" && i + 1 < args.size()) {
      // The index moves on to the value here, so args[i] in the message below is the value and not
      // the flag. Zero is within the limit given to read_unsigned and needs its own test.
      const auto n = format::read_unsigned(args[++i], kMaxGrid);
      if (!n || *n == 0) {
        err << "Error: --grid takes a whole number from 1 to " << kMaxGrid << ", got '"
            << common::utf8::printable(args[i]) << "'\n";
        return 1;
      }
      grid = static_cast<std::size_t>(*n);
    } else {
      return usage(err);
    }
  }
  const auto fail = [&](const datafile::ParseError& error) {
    err << "Error: " << failure_text(file, error) << "\n";
    return 1;
  };
  datafile::Result<std::string> text = text_of(file);
  if (!text) return fail(text.error());
  // Imports are left unresolved, since doc is written back to the file and would otherwise take
  // their entries with it.
  datafile::Result<SongDocument> doc = SongDocument::parse_with(*text, false);
  if (!doc) return fail(doc.error());
  // Both upgrades change doc in memory, and the second runs whether or not the first changed
  // anything. An error here returns before the write, so the file keeps its old text.
  datafile::Result<bool> changed = upgrade::upgrade_pre_0_20(*doc, song_name);
  if (!changed) return fail(changed.error());
  const bool scales_changed = !upgrade::scales::upgrade_scale_tunings(*doc, grid).empty();
  // An unchanged text is not written back, so a file that needs no upgrade keeps its own layout
  // instead of the canonical one.
  if (!*changed && !scales_changed) {
    out << file << ": nothing to upgrade\n";
    return 0;
  }
  if (const std::error_code ec = common::write_file_atomically(file, doc->serialize())) {
    err << "Error: " << common::utf8::printable(common::write_error_text(file, ec)) << "\n";
    return 1;
  }
  out << "upgraded " << file << "\n";
  return 0;
}

}  // namespace

// Names match exactly, and "title" stands for the source "title.track". The same list is spelled
// out in kUsage, so a new name has to be added in both places.
std::optional<std::string_view> builtin_text(std::string_view name) {
  static constexpr std::string_view kNames[] = {"title",   "roam",   "drive",  "boss",   "tense",
                                                "mystery", "finale", "ending", "sounds", "sfx"};
  for (std::string_view n : kNames) {
    if (n == name) return format::source::game_source(std::string(name) + ".track");
  }
  return std::nullopt;
}

datafile::Result<LoadedDocument> load_document(std::string_view arg) {
  // load_program answers built-in names without coming back here. It has to stay that way, or the
  // two functions would call each other without end.
  if (builtin_text(arg)) {
    datafile::Result<SongProgram> program = load_program(arg);
    if (!program) return std::move(program).error();
    return LoadedDocument{std::move(program->document), std::move(program->base), {}};
  }
  datafile::Result<std::string> text = text_of(arg);
  if (!text) return std::move(text).error();
  datafile::Result<SongDocument> doc = SongDocument::parse_with(*text, false);
  if (!doc) return std::move(doc).error();
  std::vector<std::string> files;
  if (!format::source::is_std_path(arg)) files.emplace_back(arg);
  // The callback can only answer with a text or none, so the first read error is kept here for the
  // caller.
  std::optional<datafile::ParseError> import_error;
  const auto source = [&](const std::string& path, bool) -> std::optional<std::string> {
    // After one failed import no further file is read, and the first error is the one reported.
    if (import_error) return std::nullopt;
    datafile::Result<std::string> imported = read_source(path);
    if (!imported) {
      import_error.emplace(std::move(imported).error());
      return std::nullopt;
    }
    // Recorded only after a successful read, so files lists just what was really read.
    if (!format::source::is_std_path(path)) files.push_back(path);
    return std::move(*imported);
  };
  datafile::Result<void> r = doc->resolve_imports_with_strictness(folder_of(arg), false, false, source);
  // Looked at before r, because the resolver only learned that a text was missing, while
  // import_error holds the reason.
  if (import_error) return std::move(*import_error);
  if (!r) return std::move(r).error();
  return LoadedDocument{std::move(*doc), folder_of(arg), std::move(files)};
}

datafile::Result<SongProgram> load_program(std::string_view arg) {
  std::vector<std::string> files;
  return load_program(arg, files);
}

datafile::Result<SongProgram> load_program(std::string_view arg, std::vector<std::string>& files) {
  // Cleared first, so a built-in text or a failed load_document leaves files empty. If
  // from_document fails instead, files already holds what was read.
  files.clear();
  if (builtin_text(arg)) return SongProgram::from_sources(std::string(arg) + ".track", format::source::game_sources());
  datafile::Result<LoadedDocument> loaded = load_document(arg);
  if (!loaded) return std::move(loaded).error();
  files = std::move(loaded->files);
  return SongProgram::from_document(std::move(loaded->document), std::move(loaded->base));
}

std::string failure_text(std::string_view arg, const datafile::ParseError& error) {
  const auto* section = std::get_if<datafile::ParseError::Section>(&error.variant());
  if (section && dynamic_cast<const EntryReadError*>(section->source.get())) {
    return common::utf8::printable(error.message());
  }
  return common::utf8::printable(std::string(arg) + ": " + error.message());
}

std::string summary_line(std::string_view arg, const SongProgram& program) {
  // A program without an entry song is still summed up, with 0 layers and tempo "0"; an unknown
  // length shows as 0.
  const song::Song* song = program.entry_song();
  const std::size_t layers = song ? song->layers.size() : 0;
  const float length = program.song_length(program.entry).value_or(0.0f);
  std::string tempo = "0";
  if (song) {
    const song::Tempo t = song_layers::render_tempo(song->tempo, length);
    tempo = serialize::plain_float(t.bpm);
    // The ratio is the end tempo over the start. "100 150" has bpm 100 and ratio 1.5 and prints
    // "100 to 150"; "0.5 60" starts at 1 with ratio 60 and prints "1 to 60".
    if (t.ratio != 1.0f) tempo += " to " + serialize::plain_float(t.bpm * t.ratio);
  }
  return std::string(arg) + ": entry " + program.entry + ", layers " + std::to_string(layers) + ", length " +
         serialize::plain_float(length) + ", tempo " + tempo;
}

std::string refusal_text(std::string_view arg, const song_layers::RenderRefusal& r) {
  const std::string path = r.origin ? *r.origin : std::string(arg);
  // A refusal without a section belongs to no entry, so no text is read and the message goes out
  // without a line number.
  const std::optional<std::string> text = r.section.empty() ? std::nullopt : entry_text(arg, r.origin);
  const std::optional<std::size_t> line = text ? refusal_line(*text, r) : std::nullopt;
  return common::utf8::printable(path + ": " + (line ? "line " + std::to_string(*line) + ": " : std::string()) +
                                 r.message);
}

int check(std::span<const std::string> args, std::ostream& out, std::ostream& err, const SongRefusal& more) {
  return check_with(args, out, err, &more);
}

std::optional<std::string> render_error(const SongProgram& program, std::string_view arg,
                                        std::optional<std::string_view> song) {
  return render_error_with(program, arg, song, nullptr);
}

std::optional<std::string> render_error(const SongProgram& program, std::string_view arg,
                                        std::optional<std::string_view> song, std::vector<std::string>& samples) {
  return render_error_with(program, arg, song, nullptr, &samples);
}

namespace {

std::optional<std::string> render_error_with(const SongProgram& program, std::string_view arg,
                                             std::optional<std::string_view> song, const SongRefusal* more,
                                             std::vector<std::string>* samples) {
  const TrackSections& s = program.document.sections;
  // The counter, the longest release and the refusals are set up once and shared by the songs in
  // the loop.
  song_layers::PlacementCounter counter(s);
  const double release = song_layers::longest_release(s);
  song_layers::RenderRefusals refusals(s, program.base);
  const auto budget = [&](const std::string& text) { return common::utf8::printable(std::string(arg) + ": " + text); };
  for (const auto& item : s.songs.items) {
    // Without a name, an item is skipped unless its name resolves to that very item, so one hidden
    // behind another of the same name is not judged. The test compares addresses, so item must
    // stay a reference. A name that matches no song refuses nothing.
    if (song ? item.name != *song : resolve_song(s, item.name) != &item.value) continue;
    // The budget comes first because it counts placements without expanding them: a song of
    // 1099511627776 notes is turned away here, before the later steps look at it.
    if (auto text = song_layers::song_over_budget(s, counter, item.name, item.value, release)) return budget(*text);
    if (auto refused = refusals.of_song(item.name, item.value)) {
      return refusal_text(arg, *refused);
    }
    // The caller's own test runs last, only on a song that passed the ones above.
    if (more) {
      if (auto refused = (*more)(program, arg, item.name)) return refused;
    }
    if (song) break;
  }
  // Filled only when nothing was refused; after a refusal the caller's vector is left as it was.
  if (samples) *samples = refusals.sample_files();
  return std::nullopt;
}

}  // namespace

std::string out_of_memory_line(std::string_view path) {
  return "Error: " + common::utf8::printable(std::string(path) + ": Cannot allocate memory") + "\n";
}

int run(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  // Must come before args[0] and subspan(1), which both need at least one argument.
  if (args.empty()) return usage(err);
  const std::string& command = args[0];
  const std::span<const std::string> rest = args.subspan(1);
  if (command == "check") return check_with(rest, out, err, nullptr);
  if (command == "write") return write(rest, out, err);
  if (command == "upgrade") return upgrade(rest, out, err);
  // Help that was asked for goes to out with status 0; the same text after a wrong command goes to
  // err with status 1.
  if (command == "-h" || command == "--help") {
    out << kUsage;
    return 0;
  }
  return usage(err);
}

}  // namespace track::tool
