// The hair, shape and modifier lines of an object body.
#include <cmath>

#include <fmt/format.h>

#include "common/float_text.h"
#include "meshdoc/grammar.h"
#include "meshdoc/numbers.h"

namespace mesh::parser {
namespace {

// The pointer refers to the object's own hair record, so writes through it change the object
// directly. It must not be kept across another `@hair`, which replaces the contents.
Result<Hair*> hair_of(std::size_t line, Object& o) {
  if (!o.hair) return error_at(line, "hair directive before `@hair`");
  return &*o.hair;
}

// Reads the value before looking for the hair record, so a line with both a bad value and no
// preceding `@hair` reports the bad value. The field is written only when both succeed.
template <class T, class Read>
Result<bool> hair_value(std::size_t line, Object& o, Read&& read, T Hair::*field) {
  auto v = read();
  if (!v) return std::move(v).error();
  auto hair = hair_of(line, o);
  if (!hair) return std::move(hair).error();
  (*hair)->*field = *v;
  return true;
}

}  // namespace

// Returns true when the word belonged to this family and was applied, false when it is some other
// word, and an error when the word is known but its line is wrong. False leaves the object
// untouched, so the caller can offer the word to another parser.
Result<bool> parse_hair_directive(std::size_t line, std::string_view word, Object& o, Args args) {
  if (word == "@hair") {
    if (auto r = no_arguments(line, "@hair", args); !r) return std::move(r).error();
    // A second `@hair` starts again from the defaults and drops the scalp, the strands and the
    // settings read so far.
    o.hair = Hair{};
    return true;
  }
  if (word == "@scalp") {
    auto name = parse_name(line, "@scalp", args);
    if (!name) return std::move(name).error();
    auto hair = hair_of(line, o);
    if (!hair) return std::move(hair).error();
    (*hair)->scalp = std::move(*name);
    return true;
  }
  if (word == "@children") return hair_value(line, o, [&] { return single_u32(line, "@children", args); }, &Hair::children);
  if (word == "@clump") return hair_value(line, o, [&] { return single_float(line, "@clump", args); }, &Hair::clump);
  if (word == "@length-var") {
    return hair_value(line, o, [&] { return single_float(line, "@length-var", args); }, &Hair::length_variation);
  }
  if (word == "@seed") return hair_value(line, o, [&] { return single_u32(line, "@seed", args); }, &Hair::seed);
  if (word == "@strand") {
    std::optional<uint32_t> anchor;
    // Without an argument the strand simply has no anchor. The index is read before the count is
    // checked, so a bad first argument is reported even when there are too many.
    if (!args.empty()) {
      anchor = read_u32(args[0]);
      if (!anchor) return error_at(line, fmt::format("expected a scalp vertex index, found `{}`", args[0]));
    }
    if (args.size() > 1) return error_at(line, "`@strand` expects an optional anchor vertex index");
    auto hair = hair_of(line, o);
    if (!hair) return std::move(hair).error();
    (*hair)->strands.push_back(GuideStrand{anchor, {}});
    return true;
  }
  if (word == "p") {
    Vec3 point{};
    for (std::size_t i = 0; i < args.size(); ++i) {
      auto c = parse_component(line, args[i]);
      if (!c) return std::move(c).error();
      // Extra arguments are still parsed but not stored, which keeps the write inside the three
      // components. As the count is checked after the loop, `p 1 2 3 x` complains about `x` rather
      // than about the number of arguments.
      if (i < 3) point[i] = *c;
    }
    if (args.size() != 3) return error_at(line, "`p` expects `<x> <y> <z>`");
    if (!o.hair || o.hair->strands.empty()) return error_at(line, "`p` point before any `@strand`");
    // A point joins the most recently opened strand, so the order of lines in the text is the
    // order of points from the root.
    o.hair->strands.back().points.push_back(point);
    return true;
  }
  return false;
}

// Parses one modifier line in two steps: a trailing `@stage` pair is cut off first, then the
// remaining arguments are matched against the form of the named modifier. The object changes only
// at the end, so a line that fails adds nothing.
Result<void> parse_modifier_line(std::size_t line, std::string_view word, Object& o, Args args) {
  EvaluationStage stage = EvaluationStage::Build;
  if (args.size() >= 2 && args[args.size() - 2] == "@stage") {
    auto st = parse_stage(line, args.back());
    if (!st) return std::move(st).error();
    stage = *st;
    // Dropping the pair lets the branches below count only their own arguments: `bevel 0.1
    // segments 3 @stage runtime` has five and leaves three.
    args = args.first(args.size() - 2);
  } else if (!args.empty() && args.back() == "@stage") {
    // Catches `@stage` as the last word, which would otherwise be taken for an argument of the
    // modifier; `mask @stage` would name a group.
    return error_at(line, "`@stage` expects a stage (import/build/runtime)");
  }
  ModifierSpec kind;
  if (word == "subdivide") {
    auto levels = next_u32(line, "subdivide level", args, 0);
    if (!levels) return std::move(levels).error();
    if (args.size() > 1) return error_at(line, "subdivide has unexpected extra arguments");
    kind = modifier::Subdivide{*levels};
  } else if (word == "mirror") {
    if (args.empty()) return error_at(line, "mirror expects an axis");
    Axis axis;
    if (args[0] == "x") {
      axis = Axis::X;
    } else if (args[0] == "y") {
      axis = Axis::Y;
    } else if (args[0] == "z") {
      axis = Axis::Z;
    } else {
      return error_at(line, fmt::format("expected an axis (x/y/z), found `{}`", args[0]));
    }
    if (args.size() > 1) return error_at(line, "mirror has unexpected extra arguments");
    kind = modifier::Mirror{axis};
  } else if (word == "bevel") {
    auto width = next_f32(line, "bevel width", args, 0);
    if (!width) return std::move(width).error();
    uint32_t segments = 1;
    // Only one argument, or three with the keyword in the middle, is accepted. `bevel 0.1
    // segments` has two and falls through to the usage error.
    if (args.size() == 3 && args[1] == "segments") {
      const auto n = read_u32(args[2]);
      if (!n) return error_at(line, fmt::format("expected a segment count, found `{}`", args[2]));
      segments = *n;
    } else if (args.size() != 1) {
      return error_at(line, "bevel expects `<width> [segments <n>]`");
    }
    kind = modifier::Bevel{*width, segments};
  } else if (word == "solidify") {
    auto thickness = next_f32(line, "solidify thickness", args, 0);
    if (!thickness) return std::move(thickness).error();
    if (args.size() > 1) return error_at(line, "solidify has unexpected extra arguments");
    kind = modifier::Solidify{*thickness};
  } else if (word == "array") {
    auto count = next_u32(line, "array count", args, 0);
    if (!count) return std::move(count).error();
    Vec3 offset{0, 0, 0};
    // The count, the keyword and three components make five arguments, so the components sit at
    // positions 2 to 4. Without the keyword the offset stays zero.
    if (args.size() == 5 && args[1] == "offset") {
      for (int i = 0; i < 3; ++i) {
        auto c = parse_component(line, args[2 + i]);
        if (!c) return std::move(c).error();
        offset[i] = *c;
      }
    } else if (args.size() != 1) {
      return error_at(line, "array expects `<count> [offset <x> <y> <z>]`");
    }
    kind = modifier::Array{*count, offset};
  } else if (word == "mask") {
    if (args.empty()) return error_at(line, "mask expects a group name");
    bool invert = false;
    // The keyword counts only in second place, so `mask invert` selects a group named "invert" and
    // does not invert it.
    if (args.size() == 2 && args[1] == "invert") {
      invert = true;
    } else if (args.size() != 1) {
      return error_at(line, "mask expects `<group> [invert]`");
    }
    kind = modifier::Mask{std::string(args[0]), invert};
  } else if (word == "fill_holes") {
    if (auto r = no_arguments(line, "fill_holes", args); !r) return std::move(r).error();
    kind = modifier::FillHoles{};
  } else {
    return error_at(line, fmt::format("unknown modifier `{}`", word));
  }
  // Modifiers of all stages go into one list in text order, each carrying its own stage.
  o.modifiers.push_back(StagedModifier{std::move(kind), stage});
  return {};
}

namespace shapes {

// Like `hair_of`, gives access to the record inside the object; another `@shape` replaces what the
// pointer refers to.
Result<Shape*> shape_mut(std::size_t line, Object& o) {
  if (!o.shape) return error_at(line, "shape directive before `@shape`");
  return &*o.shape;
}

// Follows the same true, false or error convention as `parse_hair_directive`. `@shape` creates the
// record, and `@tolerance` and `@edge` then fill it in, so they must come after it.
Result<bool> parse_shape_directive(std::size_t line, std::string_view word, Object& o, Args args) {
  if (word == "@shape") {
    if (args.empty()) return error_at(line, "`@shape` expects `sphere`, `plane`, `cylinder` or `strip`");
    const std::string_view kind = args[0];
    // Stays 0 for a strip, which takes no numbers on this line and gets its geometry from later
    // `@edge` lines.
    std::size_t expected = 0;
    if (kind == "sphere") {
      expected = 1;
    } else if (kind == "plane" || kind == "cylinder") {
      expected = 2;
    } else if (kind != "strip") {
      return error_at(line, fmt::format("unknown shape `{}`, expected sphere/plane/cylinder/strip", kind));
    }
    const Args numbers = args.subspan(1);
    // The count is checked before anything is parsed, which bounds the writes to `v`, since
    // `expected` is at most 2.
    if (numbers.size() != expected) {
      return error_at(line, fmt::format("`@shape {}` expects {} number(s), found {}", kind, expected, numbers.size()));
    }
    float v[2] = {0, 0};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      auto c = parse_component(line, numbers[i]);
      if (!c) return std::move(c).error();
      v[i] = *c;
    }
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      // Runs after all numbers are parsed, so `plane -1 x` reports `x` first. Zero is allowed; the
      // negated comparison also refuses NaN, and the second test refuses infinity.
      if (!(v[i] >= 0.0f) || !std::isfinite(v[i])) {
        return error_at(line, fmt::format("`@shape {}` expects finite, non-negative sizes, found `{}`", kind,
                                          common::plain_number_text(v[i])));
      }
    }
    Shape shape;
    if (kind == "sphere") {
      shape.kind.value = ShapeKind::Sphere{v[0]};
    } else if (kind == "plane") {
      shape.kind.value = ShapeKind::Plane{v[0], v[1]};
    } else if (kind == "cylinder") {
      shape.kind.value = ShapeKind::Cylinder{v[0], v[1]};
    } else {
      shape.kind.value = ShapeKind::Strip{};
    }
    // Replaces any earlier shape whole, including its tolerance and edges.
    o.shape = std::move(shape);
    return true;
  }
  if (word == "@tolerance") {
    auto value = single_float(line, "@tolerance", args);
    if (!value) return std::move(value).error();
    // Unlike the sizes above, zero is refused here. The value is checked before the shape is
    // looked up, so a bad tolerance is reported even when no `@shape` came first.
    if (!(*value > 0.0f) || !std::isfinite(*value)) {
      return error_at(line, fmt::format("`@tolerance` expects a positive sagitta in world units, found `{}`",
                                        common::plain_number_text(*value)));
    }
    auto shape = shape_mut(line, o);
    if (!shape) return std::move(shape).error();
    (*shape)->tolerance = *value;
    return true;
  }
  if (word == "@edge") {
    float v[9] = {};
    for (std::size_t i = 0; i < args.size(); ++i) {
      auto c = parse_component(line, args[i]);
      if (!c) return std::move(c).error();
      // Arguments past the ninth are parsed for errors but not stored, since `v` has nine places;
      // the count check after the loop then refuses the line.
      if (i < 9) v[i] = *c;
    }
    if (args.size() != 9) {
      return error_at(line, "`@edge` expects `<center x y z> <extent x y z> <tangent x y z>`");
    }
    auto shape = shape_mut(line, o);
    if (!shape) return std::move(shape).error();
    // Gives null when the current shape is of another kind. Otherwise it points into the object's
    // shape, so the push below extends the stored strip.
    auto* strip = std::get_if<ShapeKind::Strip>(&(*shape)->kind.value);
    if (!strip) return error_at(line, "`@edge` needs `@shape strip`");
    // The nine numbers split into threes: `0 0 0 1 0 0 0 1 0` puts the centre at the origin, the
    // extent along x and the tangent along y. Edges keep the order of their lines.
    strip->edges.push_back(ShapeEdge{{v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}});
    return true;
  }
  return false;
}

}  // namespace shapes
}  // namespace mesh::parser
