#pragma once
// Running a dovr-songs command in a test: its status and both output texts.

#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace audio::tool::testing {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

using Command = int (*)(std::span<const std::string> args, std::ostream& out, std::ostream& err);

inline Outcome run_command(Command command, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = command(args, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace audio::tool::testing
