#pragma once

// `run --programs NAME,...` and `run --tests SEL`: which runs of each
// problem's matrix a run makes (matrix/run_store.h, RunSelection). SEL is a
// comma-separated list of test numbers (`3`), ranges (`5-9`) and group
// names (`small`), every test a group holds; numbers count the tests in
// manifest order, as the table's `#` column does.

#include <string>
#include <vector>

#include "matrix/run_store.h"
#include "problem/diagnostic.h"
#include "problem/manifest.h"

namespace crosscheck {

// One selection per problem, in order; or the one line saying what names
// nothing (a program of no problem, a test number past every problem's
// last, a word that is no group of any).
Result<std::vector<RunSelection>> run_selections(const std::vector<Problem>& problems,
                                                 const std::string& programs, const std::string& tests);

}  // namespace crosscheck
