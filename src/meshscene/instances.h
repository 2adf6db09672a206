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
// counted first, and one past the object limit or the vertex and corner budget is refused
// before anything is copied.
datafile::Result<Document, InstanceError> resolve_instances(const Document& document);

datafile::Result<std::vector<Object>, InstanceError> expand(const SceneTable& table, const std::string& name, Memo& memo,
                                                            std::unordered_set<std::string>& visiting);
std::vector<Object> clone_objects(const std::vector<Object>& instanced, const Object& instancing,
                                  const RenameMap& renames);

}  // namespace mesh::instances
