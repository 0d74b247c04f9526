#pragma once

// The test data of a problem package, below data/: a test is a .in file
// with its .ans beside it; sub-folders are allowed, and tests are taken in
// the lexicographic order of their paths. data/sample/ and data/secret/
// hold the tests every submission runs (samples first); data/invalid_input/
// inputs the input validators must reject; data/invalid_output/ and
// data/valid_output/ outputs (.out beside .in and .ans) the output validator
// must reject or accept.

#include "problem/manifest.h"

namespace crosscheck {

// Adds the tests and output cases of the package in problem->dir, and an
// error or warning for every file that cannot be one.
void read_package_data(Problem* problem);

}  // namespace crosscheck
