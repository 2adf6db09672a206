// The canonical writer of song entries comes with the song text writer; until then an
// entry writes no body lines.

#include "songs/song/layer.h"
#include "songs/song/sample.h"
#include "songs/song/sound.h"
#include "songs/song/tuning.h"

namespace song {

void Tuning::serialize(std::string&) const {}
void Scale::serialize(std::string&) const {}
void sample::Sample::serialize(std::string&) const {}
void sound::Sound::serialize(std::string&) const {}
void Layer::serialize(std::string&) const {}

}  // namespace song
