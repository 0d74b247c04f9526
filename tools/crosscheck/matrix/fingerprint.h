#pragma once

// The fingerprint of a shard's part: every input its verdicts depend on, so
// that `crosscheck merge` never puts together parts made from different
// inputs, and can say in one line which input differs.

#include <string>

#include <nlohmann/json.hpp>

#include "matrix/outcome.h"
#include "problem/manifest.h"

namespace crosscheck {

// Per problem: its name, its resolved folder, the SHA-256 of its manifest (or
// problem.yaml), of every program, checker, validator and generator it uses
// (a script's own file, not its interpreter), of every toolchain chosen for
// them (--toolchain, a toolchain line: its real path and version text; one
// on PATH is whichever the node has), of every test's input and
// answer (inline bytes, the file behind a `file` line, a package's .in and
// .ans, the files of its output checks), the limits the runs get (time, --ml
// or the problem's memory, processes), whether walls are on (--no-walls), and
// crosscheck's own binary. Merge finds the problem again by the folder.
nlohmann::json problem_fingerprint(const Problem& problem, const Resolved& resolved);

// The GNU build id of the running program, hex; "" where it has none.
std::string program_build_id();

// What tells this crosscheck from another: "build-id HEX" (the linker's
// digest of what it linked, read from the program's own headers), else the
// SHA-256 of its executable ("" when unreadable). A read of the whole file
// costs hundreds of MiB with the sanitizers, per crosscheck.
std::string own_binary_identity();

// "" when the fingerprints are equal, else what differs first, as a phrase:
// "problem sum: test 3's answer (data/secret/3.ans)", "crosscheck's own
// binary", "the seed".
std::string fingerprint_difference(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace crosscheck
