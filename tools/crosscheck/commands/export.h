#pragma once

// `crosscheck export`: writes a problem's test set with the answers of its
// main program (the manifest's `main` line), ready for a judge. Every test
// must be reproducible and answered normally by main (and accepted by the
// checker, if the problem has one); otherwise nothing is written. The set is
// built in a directory beside DIR and renamed into place at the end, so DIR
// holds either the complete new set or what it held before.

#include <ostream>
#include <string>

#include "commands/command_context.h"
#include "problem/manifest.h"

namespace crosscheck {

enum class Layout {
  Numbered,  // DIR/tests/01, DIR/tests/01.a, ...
  Data,      // DIR/data/secret/01.in, DIR/data/secret/01.ans, ...
  Package,   // a problem package: data/sample/, data/secret/, data/invalid_input/,
             // problem.yaml, validators and submissions (see export_package.h)
};

struct ExportOptions {
  std::string dir;
  Layout layout = Layout::Numbered;
  bool force = false;  // replace an existing DIR
};

// Exit status: 0 when the set was written, 2 when it was not (messages on err).
int run_export(const CommandContext& context, const Problem& problem, const ExportOptions& options);

// A manifest line as one field of a tab-separated row: backslash, tab, line
// feed and carriage return written as \\ \t \n \r.
std::string tsv_field(std::string_view text);

}  // namespace crosscheck
