/*
 * Walks the fixed list of models and glows, builds each mesh and passes it with its key to a
 * callback, so that one list serves both the upload and other callers. Uploading is a thin layer
 * over that walk, with callbacks that turn each mesh into buffers in the caller's maps. The coarse
 * copies form a separate list, tied to the walk only by using the same keys.
 */
#include "scene/model_table.h"

#include <cstdint>
#include <utility>

#include "scene/bikes/bikes.h"
#include "scene/models/props.h"
#include "scene/models/set_pieces.h"
#include "scene/terrain.h"

namespace scene {

using mesh::MeshData;

namespace {

// The walk casts 0 to 19 to world::PropKind, so the kinds must be numbered without gaps; a kind
// beyond this count gets no mesh.
constexpr uint8_t kPropKinds = 20;
constexpr uint8_t kBikeKinds = 3;

}  // namespace

MeshData unit_box(const mesh::Rgba& color) {
  // Centre 0.5 with half extent 0.5 gives x from 0 to 1, and a taper of 1 keeps the top as wide as
  // the foot.
  return MeshData::tapered_box({0.5f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f}, {1.0f, 1.0f}, color);
}

void each_model_mesh(const std::function<void(const Model&, MeshData)>& model,
                     const std::function<void(Glow, MeshData)>& glow) {
  for (uint8_t kind = 0; kind < kPropKinds; ++kind) {
    const auto prop_kind = static_cast<world::PropKind>(kind);
    for (uint32_t variant = 0; variant < variant_count(prop_kind); ++variant) {
      model(Model::Prop{prop_kind, variant},
            models::prop_model(kind, static_cast<uint8_t>(variant)));
    }
  }
  for (uint8_t kind = 0; kind < kBikeKinds; ++kind) {
    model(Model::BikeBody{kind}, bikes::body(kind));
    model(Model::Wheel{kind, false}, bikes::wheel(kind, false));
    model(Model::Wheel{kind, true}, bikes::wheel(kind, true));
  }
  // The unit dome of every dune and the unit box of every span.
  model(Model::Dune{}, terrain::dune());
  model(Model::UnitBox{}, unit_box({1.0f, 1.0f, 1.0f, 0.0f}));

  model(Model::Tanker{}, models::tanker());
  model(Model::CrawlerHull{}, models::crawler_hull());
  model(Model::CrawlerDeck{}, models::crawler_deck());
  model(Model::CrawlerTread{}, models::crawler_tread());
  model(Model::Mine{}, models::mine());
  model(Model::Pyre{}, models::pyre());
  model(Model::Mirror{}, models::mirror());
  model(Model::Lens{}, models::lens());
  model(Model::Telescope{}, models::telescope());
  model(Model::SearchlightHead{}, models::searchlight_head());
  model(Model::Valve{}, models::valve());
  model(Model::RaceGate{}, models::race_gate());

  glow(Glow::FlameGlow, models::flame_glow());
  glow(Glow::LightCone, models::light_cone());
  glow(Glow::MarkerBeam, models::marker_beam());
  // Its fourth colour value is the glow opacity.
  glow(Glow::GlowBox, unit_box({1.0f, 1.0f, 1.0f, 1.0f}));
}

std::vector<CoarseModel> coarse_models() {
  std::vector<CoarseModel> out;
  // Keep the levels of a key together and the limits falling: a dune 100 pixels in radius is under
  // the first limit only, one of 50 under both.
  out.push_back({Model::Dune{}, 200.0f, terrain::dune_dome(7, 12)});
  out.push_back({Model::Dune{}, 60.0f, terrain::dune_dome(5, 8)});
  out.push_back({Model::Prop{world::PropKind::Pylon, 0}, 40.0f, models::coarse_pylon()});
  out.push_back({Model::Prop{world::PropKind::Pylon, 0}, 12.0f, models::far_pylon()});
  return out;
}

void upload_model_meshes(const gpu::Device& device, std::unordered_map<Model, mesh::Mesh>& models,
                         std::unordered_map<Glow, mesh::Mesh>& glows) {
  // insert_or_assign replaces a mesh already stored under a key, so a second call refreshes the
  // maps where a plain insert would keep the old buffers.
  each_model_mesh(
      [&](const Model& key, MeshData data) { models.insert_or_assign(key, mesh::Mesh::upload(device, data)); },
      [&](Glow key, MeshData data) { glows.insert_or_assign(key, mesh::Mesh::upload(device, data)); });
}

}  // namespace scene
