#pragma once
// Helpers of this module's tests: body texts cut into numbered lines.

#include <string>
#include <string_view>
#include <vector>

#include "dataformat/blocks.h"
#include "meshdoc/grammar.h"

namespace mesh::testing {

struct Body {
  std::vector<std::string> storage;
  std::vector<parser::SourceLine> lines;
  explicit Body(std::string_view text) {
    for (std::string_view l : datafile::split_lines(text)) storage.emplace_back(l);
    for (std::size_t i = 0; i < storage.size(); ++i) lines.push_back({storage[i], i + 1});
  }
};

inline parser::Result<Object> object_of(std::string_view text) {
  Body b(text);
  return parser::parse_object("o", b.lines);
}
inline parser::Result<MeshData> mesh_of(std::string_view text) {
  Body b(text);
  return parser::parse_mesh_block(b.lines);
}
// The error text of an object body, or "ok".
inline std::string object_error(std::string_view text) {
  auto r = object_of(text);
  return r ? "ok" : r.error().message();
}
inline std::string mesh_error(std::string_view text) {
  auto r = mesh_of(text);
  return r ? "ok" : r.error().message();
}

}  // namespace mesh::testing
