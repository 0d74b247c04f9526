#pragma once

// `crosscheck doctor`: the walls this machine puts around every run
// (memory, processes, files, kill, CPU time, network, filesystem), each
// with how it is built here or why it is missing.

#include <ostream>

namespace crosscheck {

// 0 when every wall crosscheck builds itself is there, else 1.
int doctor_command(std::ostream& out, std::ostream& err);

}  // namespace crosscheck
