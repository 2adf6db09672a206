#pragma once
// The line grammar of mesh blocks and object bodies.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "meshdoc/model.h"
#include "meshdoc/tokens.h"

namespace mesh::parser {

// One queued `s` line: (line, face, slot).
using SlotAssignment = std::tuple<std::size_t, uint32_t, uint32_t>;

Result<MeshData> parse_mesh_block(std::span<const SourceLine> lines);
Result<Object> parse_object(std::string name, std::span<const SourceLine> lines);
Object empty_object(std::string name);
Result<std::vector<uint32_t>> finalize_material_slots(std::span<const SlotAssignment> assignments,
                                                      std::size_t face_count, std::size_t slot_count, bool external);

// The hair and point lines: false when `word` is none of them.
Result<bool> parse_hair_directive(std::size_t line, std::string_view word, Object& object, Args args);
// A modifier line (with its optional stage suffix), appended to the object's stack.
Result<void> parse_modifier_line(std::size_t line, std::string_view word, Object& object, Args args);

namespace shapes {
// `@shape`, `@tolerance`, `@edge`: false, changing nothing, for any other word.
Result<bool> parse_shape_directive(std::size_t line, std::string_view word, Object& object, Args args);
Result<Shape*> shape_mut(std::size_t line, Object& object);
}  // namespace shapes

}  // namespace mesh::parser
