#pragma once

// Which Debian packages would run the programs of a problem that cannot
// run here for want of their toolchain: what `--install-toolchains`
// installs. The names come from the language table only (a row's
// `package`), never from the problem's files, so no input changes the
// command that installs them.

#include <string>
#include <vector>

#include "problem/manifest.h"
#include "problem/package_programs.h"

namespace crosscheck {

// Records a package's program set aside for want of its toolchain.
void note_missing_package(Problem* problem, const PackageProgram& program);

// The packages of the problem's programs whose toolchain is missing: the
// package reader's record, and the languages of a manifest's sources
// (`program` lines and source words, by language code or ending, a folder
// by its files' endings); sorted, once each.
std::vector<std::string> missing_packages(const Problem& problem);

}  // namespace crosscheck
