/*
 * Turns the lines of the two sections into `Texture` and `Material` entries, stopping at the first
 * bad line and leaving the entries before it in the output vector. Textures have to be parsed
 * first, because a material stores the index of the texture it names, and that index holds only
 * while the list keeps its order. A material line is cut from the right: the alpha mode comes off
 * first, then the colour, and what remains is the texture name or path.
 */
#include "meshdoc/materials.h"

#include <fmt/format.h>

#include "dataformat/text.h"
#include "meshdoc/numbers.h"

namespace mesh::parser::materials {
namespace {

// Position of the last blank in s, and its length; npos when none.
std::pair<std::size_t, std::size_t> last_blank(std::string_view s) {
  std::pair<std::size_t, std::size_t> found{std::string_view::npos, 0};
  // Scans forward because `blank_at` gives the byte length of a blank, which may be more than one.
  // For `a b #f` the result is {3, 1}.
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t b = blank_at(s, i);
    if (b) {
      found = {i, b};
      i += b;
    } else {
      ++i;
    }
  }
  return found;
}

// Words split at blanks.
std::vector<std::string_view> words_of(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && blank_at(s, i)) i += blank_at(s, i);
    const std::size_t start = i;
    while (i < s.size() && !blank_at(s, i)) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// The last "alpha" that stands as a word of its own: its offset, or npos.
std::size_t find_alpha_word(std::string_view value) {
  // In `alpha.png alpha blend` the first hit is followed by a dot and is skipped, so the result is
  // 10.
  std::size_t result = std::string_view::npos;
  for (std::size_t at = value.find("alpha"); at != std::string_view::npos; at = value.find("alpha", at + 1)) {
    bool starts = at == 0;
    if (!starts) {
      // A blank must end right before it.
      for (std::size_t len = 1; len <= 3 && len <= at; ++len) {
        // Tries blanks of one to three bytes; the length must equal the distance, or the blank
        // would not end exactly at the word.
        if (blank_at(value, at - len) == len) starts = true;
      }
    }
    const std::size_t end = at + 5;
    const bool ends = end == value.size() || blank_at(value, end) != 0;
    if (starts && ends) result = at;
  }
  return result;
}

// `line` must be trimmed and not empty, since the first token is dereferenced unchecked. Nothing
// is appended unless the whole line is valid.
Result<void> parse_material(const SourceLine& source, std::string_view line, std::span<const Texture> textures,
                            std::vector<Material>& materials) {
  names::Tokens tokens(line);
  const std::string_view name = *tokens.next();
  const std::string_view value = trim(tokens.rest());
  Material m;
  m.name = std::string(name);
  auto fail = [&](std::string message) { return error_at(source.line, std::move(message)); };

  std::string_view head = value;
  if (const std::size_t at = find_alpha_word(value); at != std::string_view::npos) {
    head = datafile::text::trim_end(value.substr(0, at));
    const std::vector<std::string_view> words = words_of(value.substr(at + 5));
    const std::string_view mode = words.empty() ? std::string_view() : words[0];
    // Words the mode takes up: one, or two for `mask` with its cutoff. Any beyond that are an
    // error.
    std::size_t used = 1;
    if (mode == "opaque") {
      m.alpha = AlphaMode{};
    } else if (mode == "blend") {
      m.alpha = AlphaMode{AlphaMode::Kind::Blend, 0};
    } else if (mode == "mask") {
      const auto cutoff = words.size() > 1 ? read_f32(words[1]) : std::nullopt;
      if (!cutoff) return fail(fmt::format("material `{}` alpha mask needs a cutoff value", name));
      m.alpha = AlphaMode{AlphaMode::Kind::Mask, *cutoff};
      used = 2;
    } else {
      return fail(fmt::format("material `{}` has unknown alpha mode `{}`", name, mode));
    }
    if (words.size() > used) return fail(fmt::format("material `{}` has extra tokens after its alpha mode", name));
  }

  std::string_view texture_token;
  std::string_view colour_word;
  if (!head.empty()) {
    // A last word starting with `#` is the colour, so `wood #fff` gives texture `wood` and colour
    // `#fff`. Otherwise the whole head is the texture, and `sky box.png` keeps its blank.
    const auto [blank, blank_len] = last_blank(head);
    const std::string_view last = blank == std::string_view::npos ? std::string_view() : head.substr(blank + blank_len);
    if (blank != std::string_view::npos && last.starts_with('#')) {
      colour_word = last;
      texture_token = names::unquote(trim(head.substr(0, blank)));
    } else if (head.starts_with('#')) {
      colour_word = head;
    } else {
      texture_token = names::unquote(head);
    }
  }
  if (!colour_word.empty()) {
    // Leading `#` signs are dropped for the colour parser, while the error shows the word as
    // written.
    std::string_view digits = colour_word;
    while (digits.starts_with('#')) digits.remove_prefix(1);
    auto color = colorparse::Color::from_str(digits);
    if (!color) return fail(fmt::format("material `{}` has malformed colour `{}`", name, colour_word));
    m.color = *color;
  }
  // A declared name supplies both index and path; a token that matches none is itself taken as the
  // path.
  for (std::size_t i = 0; i < textures.size(); ++i) {
    if (textures[i].name == texture_token) {
      m.texture = i;
      m.path = textures[i].path;
      break;
    }
  }
  if (!m.texture) m.path = std::string(texture_token);
  // `glass alpha blend` passes with neither path nor colour, because its mode is not opaque; a
  // bare `glass` fails.
  if (m.alpha.kind == AlphaMode::Kind::Opaque && m.path.empty() && !m.color) {
    return fail(fmt::format("material `{}` has no texture path, colour or alpha mode", name));
  }
  materials.push_back(std::move(m));
  return {};
}

}  // namespace

Result<void> parse_textures(std::span<const SourceLine> lines, std::vector<Texture>& textures) {
  for (const SourceLine& source : lines) {
    const std::string_view line = trim(source.text);
    if (line.empty()) continue;
    names::Tokens tokens(line);
    const std::string_view name = *tokens.next();
    const std::string_view path = names::unquote(trim(tokens.rest()));
    if (path.empty()) return error_at(source.line, fmt::format("texture `{}` has no path", name));
    // Also compares with entries that were in `textures` before the call.
    for (const Texture& t : textures) {
      if (t.name == name) return error_at(source.line, fmt::format("texture `{}` is declared twice", name));
    }
    textures.push_back(Texture{std::string(name), std::string(path)});
  }
  return {};
}

Result<void> parse_materials(std::span<const SourceLine> lines, std::span<const Texture> textures,
                             std::vector<Material>& materials) {
  for (const SourceLine& source : lines) {
    const std::string_view line = trim(source.text);
    if (line.empty()) continue;
    if (auto r = parse_material(source, line, textures, materials); !r) return r;
  }
  return {};
}

}  // namespace mesh::parser::materials
