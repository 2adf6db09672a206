// dovr-songs: checks, writes and upgrades song texts, and renders or plays their sounds.

#include <csignal>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "audio/tool/render_command.h"
#include "audio/tool/song_check.h"
#include "audio/tool/sound_command.h"
#include "songs/tool/songs_tool.h"

int main(int argc, char** argv) {
  // A file-size limit shows up as a write error with its text, not as a kill that leaves
  // the writer's temporary behind.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  // Memory that cannot be had ends the command with its error; the writers' temporaries go
  // as the stack unwinds.
  try {
    if (!args.empty() && args[0] == "sound") {
      return audio::tool::sound(std::span<const std::string>(args).subspan(1), std::cout, std::cerr);
    }
    if (!args.empty() && args[0] == "check") {
      return audio::tool::check(std::span<const std::string>(args).subspan(1), std::cout, std::cerr);
    }
    if (!args.empty() && args[0] == "render") {
      return audio::tool::render(std::span<const std::string>(args).subspan(1), std::cout, std::cerr);
    }
    return track::tool::run(args, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << track::tool::out_of_memory_line(args.size() > 1 ? args[1] : std::string("dovr-songs")) << std::flush;
    return 1;
  }
}
