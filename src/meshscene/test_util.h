#pragma once
// Helpers of this module's tests: documents from mesh text, loaded at a stage.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "meshscene/loaded_scene.h"

namespace mesh::testing {

inline Document document_of(std::string_view text) {
  auto doc = Document::parse(text);
  if (!doc) {
    ADD_FAILURE() << doc.error().message();
    return {};
  }
  return std::move(*doc);
}

inline LoadResult<LoadedScene> load(std::string_view text, EvaluationStage stage = EvaluationStage::Build) {
  return evaluate_in_memory(document_of(text), stage);
}

// The loaded scene, or an empty one after a failure.
inline LoadedScene loaded(std::string_view text, EvaluationStage stage = EvaluationStage::Build) {
  auto r = load(text, stage);
  if (!r) {
    ADD_FAILURE() << r.error().message();
    return {};
  }
  return std::move(*r);
}

// The load's error text, or "ok".
inline std::string load_error(std::string_view text, EvaluationStage stage = EvaluationStage::Build) {
  auto r = load(text, stage);
  return r ? "ok" : r.error().message();
}

inline std::string scenes(std::string_view body) { return "# Scenes\n\n" + std::string(body); }

}  // namespace mesh::testing
