#pragma once

// What every command runs with, made once by main.cpp and handed down: the
// settings of its runs, the temporary folder they work in, and the streams
// its report (out) and its messages (err) go to.

#include <ostream>

#include "matrix/execute.h"
#include "running/temp_dir.h"

namespace crosscheck {

struct CommandContext {
  const Settings& settings;
  const TempRoot& root;
  std::ostream& out;
  std::ostream& err;
};

}  // namespace crosscheck
