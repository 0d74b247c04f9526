#pragma once

// What moved in a problem's matrix since its outcomes were approved: the
// cells whose outcome differs from the approved one, and the tests added to
// or removed from the test set since.

#include <algorithm>
#include <string>
#include <vector>

namespace crosscheck {

struct CellChange {
  int test = 0;          // 1-based test number in the current matrix
  std::string program;
  std::string approved;  // the approved outcome, e.g. "A", "ABRT", "A:ok"
  std::string now;       // the outcome of this run
};

struct ApprovalDiff {
  std::string file;                  // the approved file compared with
  std::vector<CellChange> changed;   // in test order, then program order
  std::vector<int> added;            // tests that are not in the approved file
  std::vector<std::string> removed;  // manifest lines of approved tests now gone
  std::string error;                 // "file:line: message" when the file is malformed
  // "file: names programs the manifest no longer has (x, y): run approve";
  // then no cell is compared.
  std::string stale;
  // Per test of the current matrix, per program: its approved outcome; an
  // empty row for an added test, "" for a program the file does not name.
  std::vector<std::vector<std::string>> approved_cells;

  bool moved() const {
    return !stale.empty() || !changed.empty() || !added.empty() || !removed.empty();
  }

  bool cell_changed(int test, const std::string& program) const {
    return std::any_of(changed.begin(), changed.end(), [&](const CellChange& c) {
      return c.test == test && c.program == program;
    });
  }
};

}  // namespace crosscheck
