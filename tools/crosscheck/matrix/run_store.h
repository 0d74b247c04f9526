#pragma once

// Runs kept between crosschecks: every finished run of `run` is kept under
// a key made of everything that decides it (run_key.h), and a later `run`
// takes the kept run where the key is the same instead of running it again.
// The matrix asks a RunStore, which the reporting stage implements as files
// beside the build cache (reporting/run_store_files.h): the store's records
// are written with the model's one description, which lives there.
//
// A test is kept too (its input's digest, size and first bytes, and the
// validators' verdict), under the key of what makes and validates it, so
// that a test whose runs are all kept is neither generated nor validated.

#include <optional>
#include <set>
#include <string>

#include "matrix/outcome.h"

namespace crosscheck {

// What a kept test says of its input: enough to make the keys of its runs
// and to show the test, without making the input again.
struct KeptTest {
  std::string input_sha256;  // of the whole input
  std::size_t input_size = 0;
  std::string input;  // its first bytes, as TestOutcome::input
  Validity validity;
};

template <>
struct Described<KeptTest> {
  static constexpr const char* name = "kept test";
  static void each(auto& t, auto& field) {
    field("input_sha256", t.input_sha256, Text{});
    field("input_size", t.input_size, Whole{0, kLargestCount});
    field("input", t.input, Bytes{});
    field("validity", t.validity, Nested{});
  }
};

class RunStore {
 public:
  virtual ~RunStore() = default;
  // nullopt when nothing usable is kept under the key (none, or a record
  // that is damaged: such a record is ignored).
  virtual std::optional<ProgramRun> find_run(const std::string& key) = 0;
  virtual void keep_run(const std::string& key, const ProgramRun& run) = 0;
  virtual std::optional<KeptTest> find_test(const std::string& key) = 0;
  virtual void keep_test(const std::string& key, const KeptTest& test) = 0;
};

// Which runs of a matrix a `run` makes: `--programs` and `--tests`. The
// others are taken from the store or shown as not run.
struct RunSelection {
  std::optional<std::set<std::string>> programs;  // nullopt: all
  std::optional<std::set<int>> tests;             // 1-based numbers; nullopt: all

  bool all() const { return !programs && !tests; }
  bool takes(const std::string& program, int test) const {
    return (!programs || programs->count(program)) && (!tests || tests->count(test));
  }
};

// How many runs of a problem's matrix there are (every cell that runs a
// program, made now, kept or not run), how many were taken from the store,
// and how many were not run.
struct ReuseCounts {
  std::size_t runs = 0, reused = 0, not_run = 0;
};
ReuseCounts reuse_counts(const ProblemOutcome& outcome);

// "18 of 20 runs reused", ", 2 not run" added where some were not; "" when
// every run was made now.
std::string reuse_note(const ProblemOutcome& outcome);

// Whether a finished run may be kept: not when its end says more about the
// machine or the moment than about the program (a wall-clock stop on a busy
// machine, an interrupt, a run that could not start), nor when its judge
// failed (a judge error is fixed, then the run is judged again).
bool worth_keeping(const ProgramRun& run);

}  // namespace crosscheck
