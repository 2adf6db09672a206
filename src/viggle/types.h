#pragma once
// The records that the Viggle service answers with. They are only read, never written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace viggle::types {

// The state of a job at the service; only ready, failed and cancelled end it.
enum class Status : uint8_t { Queued, Processing, Ready, Failed, Cancelled, Unknown };

enum class AssetKind : uint8_t { Render, Vsplat, Glb, All, Unknown };

// The error object that the service puts inside a record.
struct ResourceError {
  std::string code;
  std::string message;
  friend bool operator==(const ResourceError&, const ResourceError&) = default;
};

struct VsplatExtraction {
  Status status = Status::Unknown;
  std::optional<ResourceError> error;
};

struct GlbExtraction {
  Status status = Status::Unknown;
  std::vector<std::string> skeletons;
  std::optional<ResourceError> error;
};

// A job of the service: a character made from a photo, a motion.
struct Asset {
  std::string id;
  Status status = Status::Unknown;
  std::string name;
  std::optional<uint8_t> progress;  // per cent
  std::vector<std::string> capabilities;
  std::optional<std::string> created_at;
  std::optional<std::string> completed_at;
  AssetKind type = AssetKind::Render;
  std::optional<VsplatExtraction> vsplat;
  std::optional<GlbExtraction> glb;

  // The vsplat part's error, else the glb part's, else none.
  std::optional<ResourceError> extraction_error() const;
};

struct AssetList {
  std::vector<Asset> data;
};

struct CreditBalance {
  double balance = 0;
};

struct CharacterExport {
  std::string id;
  Status status = Status::Unknown;
  std::optional<std::string> vsplat_url;
  std::optional<std::string> thumbnail_url;
  std::optional<ResourceError> error;
};

struct MotionExport {
  std::string id;
  Status status = Status::Unknown;
  std::optional<std::string> mixamo_url;
  std::optional<std::string> metahuman_url;
  std::optional<std::string> metahuman_body_url;
  std::optional<ResourceError> error;
};

// The answer of a render.
struct Video {
  std::string id;
  Status status = Status::Unknown;
  std::optional<uint8_t> progress;
  std::optional<std::string> video_url;
  std::optional<std::string> alpha_url;
  std::optional<ResourceError> error;
};

struct GeneratedImage {
  std::optional<std::string> url;
  uint32_t width = 0;
  uint32_t height = 0;
  int64_t seed = 0;
};

// The answer of a picture job.
struct Image {
  std::string id;
  Status status = Status::Unknown;
  std::optional<uint8_t> progress;
  std::vector<GeneratedImage> images;
  std::optional<ResourceError> error;
};

}  // namespace viggle::types

namespace viggle {
using types::Asset;
using types::AssetKind;
using types::AssetList;
using types::CharacterExport;
using types::CreditBalance;
using types::GeneratedImage;
using types::GlbExtraction;
using types::MotionExport;
using types::ResourceError;
using types::VsplatExtraction;
}  // namespace viggle
