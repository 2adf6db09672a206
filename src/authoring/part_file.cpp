/*
 * Turns part file text into a Part and back. Reading takes two steps: PartFile::parse gives a
 * document whose entries are filled one key and value at a time, then to_part checks the file as a
 * whole and builds the Part, with splats from the caller or from the chains' shapes. Writing runs
 * the other way: from_part builds the document and the entries' serialize functions give its text.
 * A bad line is a TailLineError and ends up inside a parse error, which Part::from_text wraps in a
 * PartFileError, the type to_part uses for its own failures.
 */
#include "authoring/part_file.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "common/float_text.h"
#include "dataformat/text.h"

namespace dabframe {

namespace {

using datafile::Result;
using splats::LineResult;
namespace recipe = splats::recipe;

constexpr float infinity = std::numeric_limits<float>::infinity();

// Moves the value into the field, or hands on the error and leaves the field as it was.
template <class T>
LineResult store(Result<T, TailLineError> r, T& field) {
  if (!r) return std::move(r).error();
  field = std::move(r).value();
  return {};
}

LineResult store_number(std::string_view key, std::string_view value, float& field) {
  return store(recipe::number<float>(key, value), field);
}

// One of two words; any other is a bad value.
LineResult store_word(std::string_view key, std::string_view value, std::string_view yes, std::string_view no,
                      bool& field) {
  if (value == yes) {
    field = true;
  } else if (value == no) {
    field = false;
  } else {
    return file::bad_value(key, value);
  }
  return {};
}

// Starts from a default T, so a key that is absent from the lines keeps its member default. An
// error drops the partly filled value.
template <class T, class Apply>
Result<T> parse_entry(const datafile::Lines& lines, Apply apply) {
  T value;
  auto r = recipe::parse_lines(lines, [&](std::string_view key, std::string_view v) { return apply(value, key, v); });
  if (!r) return std::move(r).error();
  return value;
}

void line(std::string& out, std::string_view key, std::string_view value) {
  out.append(key).append(" ").append(value).append("\n");
}

void numbers_line(std::string& out, std::string_view key, std::span<const float> values) {
  line(out, key, file::joined(values));
}

// Exact comparison: HideEntry::serialize uses it to tell an open side from one that must be
// written. A NaN makes it false, so such a side is written.
bool all_equal(const Vector& v, float value) { return v.x == value && v.y == value && v.z == value; }

}  // namespace

namespace file {

// An empty value gives an empty list and no error, so callers that need a certain count must check
// it themselves. A word that is not a number is reported alone, not with the whole value.
Result<std::vector<float>, TailLineError> numbers(std::string_view key, std::string_view value) {
  std::vector<float> out;
  for (const std::string_view word : datafile::text::split_white_space(value)) {
    auto n = recipe::number<float>(key, word);
    if (!n) return std::move(n).error();
    out.push_back(*n);
  }
  return out;
}

// "0.05" gives {0.05, 0.05} and "0.1 0.5" gives {0.1, 0.5}. No numbers, or more than two, is an
// error that carries the whole value.
Result<std::array<float, 2>, TailLineError> pair(std::string_view key, std::string_view value) {
  auto list = numbers(key, value);
  if (!list) return std::move(list).error();
  if (list->size() == 1) return std::array<float, 2>{(*list)[0], (*list)[0]};
  if (list->size() == 2) return std::array<float, 2>{(*list)[0], (*list)[1]};
  return bad_value(key, value);
}

TailLineError bad_value(std::string_view key, std::string_view value) {
  return TailLineError::bad_value(std::string(key), std::string(value));
}

// An empty span gives an empty string. A chain without points is therefore written as "points "
// with nothing behind it, which reads back as an empty list.
std::string joined(std::span<const float> numbers) {
  std::string out;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) out += ' ';
    common::append_plain_number(out, numbers[i]);
  }
  return out;
}

}  // namespace file

// --- entries ---

Result<PartInfo> PartInfo::parse(const datafile::Lines& lines) {
  // Unlike the other entries, this one does not fail on an unknown key: the pair is kept in file
  // order, repeats included, and written back. Keys are compared exactly, so "Skin" lands in extra
  // and does not change the skin.
  return parse_entry<PartInfo>(lines, [](PartInfo& p, std::string_view key, std::string_view value) -> LineResult {
    if (key == "skin") return store_word(key, value, "chain", "named", p.skinned_by_chain);
    if (key == "reach") return store_number(key, value, p.reach);
    if (key == "root-blend") return store_number(key, value, p.root_blend);
    if (key == "driver") {
      // There is one accepted word and none that turns the flag off; a false flag is expressed by
      // having no driver line at all.
      if (value != "tentacle") return file::bad_value(key, value);
      p.tentacle_driver = true;
      return {};
    }
    p.extra.emplace_back(std::string(key), std::string(value));
    return {};
  });
}

void PartInfo::serialize(std::string& out) const {
  line(out, "skin", skinned_by_chain ? "chain" : "named");
  recipe::write_number(out, "reach", reach);
  recipe::write_number(out, "root-blend", root_blend);
  if (tentacle_driver) out += "driver tentacle\n";
  // The extra pairs go after the known keys, wherever they stood in the text that was read.
  for (const auto& [key, value] : extra) line(out, key, value);
}

Result<BoneEntry> BoneEntry::parse(const datafile::Lines& lines) {
  return parse_entry<BoneEntry>(lines, [](BoneEntry& b, std::string_view key, std::string_view value) -> LineResult {
    if (key == "parent") {
      b.parent = std::string(value);
      return {};
    }
    if (key == "position") return store(recipe::vector(key, value), b.position);
    if (key == "rotation") {
      auto q = file::numbers(key, value);
      if (!q) return std::move(q).error();
      if (q->size() != 4) return file::bad_value(key, value);
      const auto& v = *q;
      // The four numbers of the file are -yz, xz, -xy and scalar, while the Rotor is filled as
      // scalar, xy, xz, yz. So "0.5 -0.5 0.5 0.5" becomes scalar 0.5 and -0.5 for xy, xz and yz.
      // BoneEntry::serialize holds the inverse; change both together.
      b.rotation = Rotor{v[3], -v[2], v[1], -v[0]};
      return {};
    }
    return TailLineError::unknown_key(std::string(key));
  });
}

void BoneEntry::serialize(std::string& out) const {
  line(out, "parent", parent);
  recipe::write_vector(out, "position", position);
  // Negating a positive zero gives -0, so an untouched identity is written as "-0 0 -0 1". Parsing
  // negates again and restores the positive zeros.
  const float q[4] = {-rotation.yz, rotation.xz, -rotation.xy, rotation.scalar};
  numbers_line(out, "rotation", q);
}

// Tries the spring settings first, then parent and points, then the shape keys. A repeated key
// overwrites what the earlier line set.
LineResult ChainEntry::set(std::string_view key, std::string_view value) {
  auto spring = recipe::set_springs(key, value, springs);
  if (!spring) return std::move(spring).error();
  // The result has two layers: an error means a spring key with a bad value, while a plain false
  // means that the key is not a spring setting and the search goes on below.
  if (*spring) return {};
  if (key == "parent") {
    parent = std::string(value);
    return {};
  }
  if (key == "points") {
    auto list = file::numbers(key, value);
    if (!list) return std::move(list).error();
    // Zero is a multiple of three, so an empty value passes and means no points. Five numbers, as
    // in "0 0 0 1 0", leave a remainder of 2 and fail.
    if (list->size() % 3 != 0) return file::bad_value(key, value);
    // Cleared only after the list has passed its checks; without this a second points line would
    // add to the first instead of replacing it.
    points.clear();
    for (std::size_t i = 0; i < list->size(); i += 3) points.push_back({(*list)[i], (*list)[i + 1], (*list)[i + 2]});
    return {};
  }
  const bool shape_key = key == "shape" || key == "radius" || key == "color" || key == "density" || key == "width" ||
                         key == "jitter" || key == "stretch";
  // Has to come before the shape is made below, or an unknown key would give the chain a shape.
  if (!shape_key) return TailLineError::unknown_key(std::string(key));
  // The first shape key of any kind creates the shape with its defaults. A lone "density 30" is
  // enough to make a chain generate splats, as a tube.
  ChainShape& s = shape ? *shape : shape.emplace();
  if (key == "shape") {
    if (value == "tube") {
      s.kind = ChainShapeKind::Tube;
    } else if (value == "sheet") {
      s.kind = ChainShapeKind::Sheet;
    } else {
      return file::bad_value(key, value);
    }
    return {};
  }
  if (key == "radius") return store(file::pair(key, value), s.radius);
  if (key == "width") return store(file::pair(key, value), s.width);
  if (key == "color") {
    auto list = file::numbers(key, value);
    if (!list) return std::move(list).error();
    if (list->size() != 3 && list->size() != 6) return file::bad_value(key, value);
    // Three numbers are used for both halves: "1 0 0" becomes 1 0 0 1 0 0. With six the modulo
    // changes nothing.
    for (std::size_t i = 0; i < 6; ++i) s.color[i] = (*list)[i % list->size()];
    return {};
  }
  if (key == "density") return store_number(key, value, s.density);
  if (key == "jitter") return store_number(key, value, s.jitter);
  // Only "stretch" is left here. A key added to shape_key needs its own branch above, or its value
  // would be stored as the stretch.
  return store_number(key, value, s.stretch);
}

Result<ChainEntry> ChainEntry::parse(const datafile::Lines& lines) {
  return parse_entry<ChainEntry>(
      lines, [](ChainEntry& c, std::string_view key, std::string_view value) { return c.set(key, value); });
}

void ChainEntry::serialize(std::string& out) const {
  line(out, "parent", parent);
  std::vector<float> coords;
  coords.reserve(points.size() * 3);
  for (const Vector& p : points) coords.insert(coords.end(), {p.x, p.y, p.z});
  numbers_line(out, "points", coords);
  recipe::write_springs(out, springs);
  // Any shape line would create a shape when read back, so a chain without one must stop after its
  // springs.
  if (!shape) return;
  line(out, "shape", shape->kind == ChainShapeKind::Tube ? "tube" : "sheet");
  numbers_line(out, "radius", shape->radius);
  numbers_line(out, "color", shape->color);
  recipe::write_number(out, "density", shape->density);
  // Width is left out for a tube, so a width set on a tube does not survive writing.
  if (shape->kind == ChainShapeKind::Sheet) numbers_line(out, "width", shape->width);
  recipe::write_number(out, "jitter", shape->jitter);
  recipe::write_number(out, "stretch", shape->stretch);
}

Result<HideEntry> HideEntry::parse(const datafile::Lines& lines) {
  return parse_entry<HideEntry>(lines, [](HideEntry& h, std::string_view key, std::string_view value) -> LineResult {
    if (key == "min") return store(recipe::vector(key, value), h.bounds.min);
    if (key == "max") return store(recipe::vector(key, value), h.bounds.max);
    return TailLineError::unknown_key(std::string(key));
  });
}

void HideEntry::serialize(std::string& out) const {
  // A side is left out only when all three of its coordinates are open. If one is bounded the
  // whole vector is written, infinities included, as in "min 0 -inf -inf".
  if (!all_equal(bounds.min, -infinity)) recipe::write_vector(out, "min", bounds.min);
  if (!all_equal(bounds.max, infinity)) recipe::write_vector(out, "max", bounds.max);
}

// --- the error ---

PartFileError PartFileError::parse(datafile::ParseError error) {
  PartFileError e(Kind::Parse);
  // parse_ is filled for Kind::Parse alone; message and debug dereference it in that case without
  // a test.
  e.parse_.emplace(std::move(error));
  return e;
}

PartFileError PartFileError::no_part() { return PartFileError(Kind::NoPart); }

PartFileError PartFileError::many_parts(std::size_t count) {
  PartFileError e(Kind::ManyParts);
  e.count_ = count;
  return e;
}

PartFileError PartFileError::named_without_palette(std::string part) {
  PartFileError e(Kind::NamedWithoutPalette);
  e.part_ = std::move(part);
  return e;
}

PartFileError PartFileError::no_splats(std::string part) {
  PartFileError e(Kind::NoSplats);
  e.part_ = std::move(part);
  return e;
}

PartFileError PartFileError::too_many_splats(std::string part, uint64_t count) {
  PartFileError e(Kind::TooManySplats);
  e.part_ = std::move(part);
  e.count_ = count;
  return e;
}

std::string PartFileError::message() const {
  switch (kind_) {
    case Kind::Parse: return parse_->message();
    case Kind::NoPart: return "the file has no `# Part` block";
    case Kind::ManyParts: return fmt::format("the file has {} `# Part` blocks, it needs one", count_);
    case Kind::NamedWithoutPalette:
      return fmt::format("part {} is skinned by name, but no splat file with a palette was given", part_);
    case Kind::NoSplats:
      return fmt::format("part {} has no splats: no splat file beside it and no chain with a shape", part_);
    case Kind::TooManySplats:
      return fmt::format("part {} would generate {} splats, more than {}", part_, count_, max_generated_splats);
  }
  // Each Kind returns inside the switch; this covers the path after it.
  return {};
}

const datafile::Error* PartFileError::source() const { return parse_ ? parse_->source() : nullptr; }

std::string PartFileError::debug() const {
  switch (kind_) {
    case Kind::Parse: return "Parse(" + parse_->debug() + ")";
    case Kind::NoPart: return "NoPart";
    case Kind::ManyParts: return fmt::format("ManyParts({})", count_);
    case Kind::NamedWithoutPalette: return "NamedWithoutPalette(" + datafile::debug_quoted(part_) + ")";
    case Kind::NoSplats: return "NoSplats(" + datafile::debug_quoted(part_) + ")";
    case Kind::TooManySplats:
      return fmt::format("TooManySplats {{ part: {}, count: {} }}", datafile::debug_quoted(part_), count_);
  }
  return {};
}

// --- the document ---

Result<PartFile> PartFile::parse(std::string_view text) {
  auto doc = datafile::Document<PartSections>::parse_with(text, false);
  if (!doc) return std::move(doc).error();
  PartFile file;
  // Moves the base part of the object as a whole. This is complete because PartFile declares no
  // data members of its own.
  static_cast<datafile::Document<PartSections>&>(file) = std::move(doc).value();
  return file;
}

Result<Part, PartFileError> PartFile::to_part(std::optional<std::vector<Splat>> splats,
                                              std::optional<PartSkin::Palette> palette) const {
  const auto& infos = sections.part.items;
  // The order of the checks decides which error is reported: the number of entries first, then the
  // splats, then the skin. A file that lacks both splats and a needed palette fails with NoSplats.
  if (infos.empty()) return PartFileError::no_part();
  if (infos.size() > 1) return PartFileError::many_parts(infos.size());
  const std::string& name = infos[0].name;
  const PartInfo& info = infos[0].value;

  Part part;
  part.name = name;
  part.chains.reserve(sections.chains.items.size());
  for (const auto& [chain_name, entry, origin] : sections.chains.items) {
    part.chains.push_back({chain_name, entry.parent, entry.points, entry.springs});
  }

  // Given splats win over the shapes and are not held to the cap. An empty list counts as given
  // too: nothing is generated and the NoSplats check below fails.
  if (splats) {
    part.splats = std::move(*splats);
  } else {
    // Counts over all shaped chains before making a single splat, so an extreme density is refused
    // without the memory being spent.
    uint64_t count = 0;
    for (const auto& item : sections.chains.items) {
      if (!item.value.shape) continue;
      const uint64_t n = item.value.shape->splat_count(item.value.points, max_generated_splats);
      // Tested before adding, so the sum sticks at UINT64_MAX and cannot wrap round to a small
      // number that would pass the cap. With 5 left to the maximum and n = 10, 10 > 5 gives
      // UINT64_MAX.
      count = n > UINT64_MAX - count ? UINT64_MAX : count + n;
    }
    if (count > max_generated_splats) return PartFileError::too_many_splats(name, count);
    part.splats.reserve(count);
    for (const auto& item : sections.chains.items) {
      if (!item.value.shape) continue;
      // Splats follow the order of the chains in the file; chains without a shape add none but are
      // still part of part.chains.
      const std::vector<Splat> made = item.value.shape->generate(item.value.points);
      part.splats.insert(part.splats.end(), made.begin(), made.end());
    }
  }
  if (part.splats.empty()) return PartFileError::no_splats(name);

  if (info.skinned_by_chain) {
    // A palette passed along with a chain skin is ignored.
    part.skin = PartSkin::chains(info.root_blend, info.reach);
  } else if (palette) {
    part.skin = PartSkin::palette(std::move(*palette));
  } else {
    return PartFileError::named_without_palette(name);
  }

  part.bones.reserve(sections.bones.items.size());
  for (const auto& [bone_name, entry, origin] : sections.bones.items) {
    // Parents are carried over as names and not looked up here.
    part.bones.push_back({bone_name, entry.parent, Pose{entry.rotation, entry.position}});
  }
  part.hide.reserve(sections.hide.items.size());
  // The names of the boxes are dropped; from_part makes up new ones.
  for (const auto& item : sections.hide.items) part.hide.push_back(item.value.bounds);
  return part;
}

// Writes only what a Part holds. Chain shapes, extra pairs and the driver line do not come back
// from a file that went through a Part, so reading the text again needs the splats passed in, and
// the palette for a named skin.
PartFile PartFile::from_part(const Part& part) {
  PartFile file;
  PartInfo info;
  if (const auto* chains = part.skin.as_chains()) {
    info.root_blend = chains->root_blend;
    info.reach = chains->reach;
  } else {
    // Reach and root-blend keep their defaults here and are still written.
    info.skinned_by_chain = false;
  }
  file.sections.part.items.push_back({part.name, std::move(info), std::nullopt});
  for (const PartBone& bone : part.bones) {
    file.sections.bones.items.push_back({bone.name, BoneEntry{bone.parent, bone.pose.rotor, bone.pose.translation},
                                         std::nullopt});
  }
  for (const PartChain& chain : part.chains) {
    file.sections.chains.items.push_back(
        {chain.name, ChainEntry{chain.parent, chain.points, std::nullopt, chain.springs}, std::nullopt});
  }
  for (std::size_t i = 0; i < part.hide.size(); ++i) {
    // Numbered from 1, which gives each box a name of its own.
    file.sections.hide.items.push_back({fmt::format("box-{}", i + 1), HideEntry{part.hide[i]}, std::nullopt});
  }
  return file;
}

Result<Part, PartFileError> Part::from_text(std::string_view text, std::optional<std::vector<Splat>> splats,
                                            std::optional<PartSkin::Palette> palette) {
  auto file = PartFile::parse(text);
  // Only a failed parse is wrapped; errors of to_part are returned as they are.
  if (!file) return PartFileError::parse(std::move(file).error());
  return file->to_part(std::move(splats), std::move(palette));
}

std::string Part::to_text() const { return PartFile::from_part(*this).serialize(); }

}  // namespace dabframe
