#pragma once
// `@instance` expansion: every scene's instancing objects replaced by renamed copies of
// the scenes they place, hung below them.

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "meshdoc/model.h"
#include "meshscene/load_error.h"

namespace mesh::instances {

using SceneTable = std::unordered_map<std::string, const Scene*>;
using Memo = std::unordered_map<std::string, std::vector<Object>>;
using RenameMap = std::unordered_map<std::string, std::string>;

// A copy of the document whose scenes hold no instancing object. Each scene's expansion is
// counted first, and before anything is copied the call is refused when one scene, or all
// of them together, would pass the object limit or the vertex and corner budget, or all of
// them together the budget in bytes of object names.
datafile::Result<Document, InstanceError> resolve_instances(const Document& document);

// Depth-first, with its own stack rather than one call per nesting level.
datafile::Result<std::vector<Object>, InstanceError> expand(const SceneTable& table, const std::string& name, Memo& memo,
                                                            std::unordered_set<std::string>& visiting);
std::vector<Object> clone_objects(const std::vector<Object>& instanced, const Object& instancing,
                                  const RenameMap& renames);

}  // namespace mesh::instances
