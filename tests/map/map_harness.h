#pragma once

// Runs a map validator the way a contest author does: map.in written into a
// fresh working directory, the verdict read back from map.out.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_program.h"

namespace maptest {

inline const std::array<std::string, 3> kPrograms = {"mapcheck1", "mapcheck2", "mapcheck3"};

// Each validator's progress lines for a fully valid map, in order.
inline std::vector<std::string> full_progress(std::string_view program) {
  if (program == "mapcheck1") {
    return {"One kremlin: OK\n",     "All ring-st are usefull: OK\n", "Map is connected: OK\n",
            "Ring in cycle: OK\n",   "Ring is connected: OK\n",       "No outside connections: OK\n"};
  }
  if (program == "mapcheck2") {
    return {"One kremlin: OK\n", "All ring-st are usefull: OK\n", "Ring in cycle: OK\n",
            "Ring is connected: OK\n", "No outside connections: OK\n"};
  }
  return {"One kremlin: OK\n", "All ring-st are usefull: OK\n",
          "All ring-vertexes are in cycle: OK\n", "Map is connected: OK\n",
          "Ring is connected: OK\n"};
}

// The first `passed` progress lines of a validator, as standard error shows them.
inline std::string progress_after(std::string_view program, std::size_t passed) {
  std::string err;
  const auto lines = full_progress(program);
  for (std::size_t i = 0; i < passed && i < lines.size(); ++i) err += lines[i];
  return err;
}

struct Outcome {
  support::RunResult run;
  bool has_map_out = false;
  std::string map_out;
};

// Runs program with map_in as map.in in a fresh working directory.
inline Outcome run_on(std::string_view program, std::string_view map_in) {
  support::TempDir dir;
  dir.write("map.in", map_in);
  Outcome o;
  o.run = support::run(program, {}, "", dir.path());
  o.has_map_out = dir.exists("map.out");
  if (o.has_map_out) o.map_out = dir.read_text("map.out");
  return o;
}

}  // namespace maptest
