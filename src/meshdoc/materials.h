#pragma once
// The one-line entries of `# Textures` and `# Materials`.

#include <span>
#include <vector>

#include "meshdoc/model.h"
#include "meshdoc/tokens.h"

namespace mesh::parser::materials {

Result<void> parse_textures(std::span<const SourceLine> lines, std::vector<Texture>& textures);
Result<void> parse_materials(std::span<const SourceLine> lines, std::span<const Texture> textures,
                             std::vector<Material>& materials);

}  // namespace mesh::parser::materials
