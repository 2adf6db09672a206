#pragma once
// Named body clips with their playback settings, bound per skeleton, and the animator that
// plays one figure's clips with cross-fades.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "splats/clip.h"

namespace splats {

enum class Playback { Loop, Once };

struct ClipSettings {
  float blend = 0.2f;
  float speed = 1;
  Playback playback = Playback::Loop;

  friend bool operator==(const ClipSettings&, const ClipSettings&) = default;
};

class BoundLibrary;

class ClipLibrary {
 public:
  struct Entry {
    std::shared_ptr<const std::string> name;
    std::shared_ptr<const clip::Clip> clip;
    ClipSettings settings;
  };

  void insert(std::string name, clip::Clip clip, ClipSettings settings);
  // Replaces the clip and settings of an entry of that name in place, or appends one.
  void insert_shared(std::string name, std::shared_ptr<const clip::Clip> clip, ClipSettings settings);
  std::optional<ClipSettings> settings(std::string_view name) const;
  const std::vector<Entry>& entries() const { return entries_; }
  BoundLibrary bind(const Skeleton& skeleton) const;

 private:
  std::vector<Entry> entries_;
};

class BoundLibrary {
 public:
  struct Entry {
    std::shared_ptr<const std::string> name;
    std::shared_ptr<const BoundClip> clip;
    ClipSettings settings;
  };

  const Entry* entry(std::string_view name) const;
  std::shared_ptr<const BoundClip> clip(std::string_view name) const;
  std::optional<ClipSettings> settings(std::string_view name) const;
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  friend class ClipLibrary;
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

struct Playing {
  std::shared_ptr<const BoundClip> clip;
  std::shared_ptr<const std::string> name;  // null unless requested by name
  float time = 0;
  float speed = 1;
  Playback playback = Playback::Loop;
};

struct Fade {
  std::optional<Playing> from;  // none fades from the rest pose
  float elapsed = 0;
  float duration = 1.1920929e-7f;
};

class Animator {
 public:
  explicit Animator(const Skeleton& skeleton);

  // Cross-fades into the library's clip of that name unless it plays already.
  bool request(const BoundLibrary& library, std::string_view name);
  // As request, also when that clip is the one playing.
  bool restart(const BoundLibrary& library, std::string_view name);
  void crossfade_to(std::shared_ptr<const BoundClip> clip, Playback playback, float blend);
  void fade_into(Playing playing, float blend);
  // Switches at once; a fade in progress is dropped.
  void play(std::shared_ptr<const BoundClip> clip, Playback playback);
  // Fades the playing clip out toward the rest pose.
  void stop(float blend);
  void seek(float time);
  float time() const;
  float duration() const;
  void update(float dt);

  const std::vector<Pose>& poses() const { return poses_; }
  const std::optional<Playing>& current() const { return current_; }
  const std::optional<Fade>& fade() const { return fade_; }

  float rate = 1;
  bool in_place = false;

 private:
  std::optional<std::size_t> pelvis_;
  std::vector<Pose> rest_;
  std::vector<Pose> fade_poses_;
  std::vector<Pose> poses_;
  std::optional<Playing> current_;
  std::optional<Fade> fade_;
};

}  // namespace splats
