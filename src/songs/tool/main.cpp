// dovr-songs: checks, writes and upgrades song texts.

#include <iostream>
#include <string>
#include <vector>

#include "songs/tool/songs_tool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return track::tool::run(args, std::cout, std::cerr);
}
