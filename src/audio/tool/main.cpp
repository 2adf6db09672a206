// dovr-songs: checks, writes and upgrades song texts, and renders or plays their sounds.

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "audio/tool/render_command.h"
#include "audio/tool/sound_command.h"
#include "songs/tool/songs_tool.h"

int main(int argc, char** argv) {
  // A file-size limit shows up as a write error with its text, not as a kill that leaves
  // the writer's temporary behind.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "sound") {
    return audio::tool::sound(std::span<const std::string>(args).subspan(1), std::cout, std::cerr);
  }
  if (!args.empty() && args[0] == "render") {
    return audio::tool::render(std::span<const std::string>(args).subspan(1), std::cout, std::cerr);
  }
  return track::tool::run(args, std::cout, std::cerr);
}
