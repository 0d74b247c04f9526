/*
 * Searches for a random test on which a problem's programs part, and reports the first one found.
 * run_stress() makes a plan, search() runs numbered trials in parallel batches, and the outcome is
 * printed or, for a shard, written to a part file. Each job fills its own Trial, which search()
 * reads only after the pool has been waited for. A trial's size and seed come from its number, the
 * total of runs and the user's seed, so neither the job count nor the shard changes its test.
 */
#include "stress.h"

#include <algorithm>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "compare.h"
#include "interrupt.h"
#include "job_pool.h"
#include "part_file.h"
#include "render_json.h"
#include "render_table.h"
#include "stress_gen.h"
#include "text.h"

namespace crosscheck {
namespace {

// The largest size passed to an external generator; a built-in one brings its own.
constexpr int kExternalMaxSize = 20;

// search() sets size and seed before the job starts; the job fills in the rest. A trial with an
// error has no runs and no finding.
struct Trial {
  int size = 0;
  std::uint64_t seed = 0;
  std::string test;
  std::string error;  // the test could not be made
  std::vector<ProgramRun> runs;
  std::string finding;  // why the programs part; empty: they do not
};

// The plan of a stress run: which programs, where the tests come from.
struct Plan {
  // Points at the caller's problem, which must outlive the plan.
  const Problem* problem = nullptr;
  Resolved resolved;
  std::vector<std::size_t> programs;  // indices into problem->programs
  // Null when an external generator makes the tests; make_test() chooses by this.
  const RandomTests* builtin = nullptr;
  std::string external;               // generator path when not built in
  int max_size = kExternalMaxSize;
};

// Checks all that can be checked before the first trial. When a check fails, one message goes to
// err and the result is empty, which run_stress() turns into status 2.
std::optional<Plan> make_plan(const Problem& problem, const Settings& settings,
                              const StressOptions& options, std::ostream& err) {
  // Returns nullopt, so that a check can print its message and leave make_plan() in one statement.
  auto fail = [&](const std::string& message) {
    err << "crosscheck: " << message << "\n";
    return std::nullopt;
  };
  if (!problem.usable) return fail(problem.errors.empty() ? "unusable problem" : problem.errors.back());
  // Errors of a problem that is still usable are shown but do not stop the search.
  for (const auto& e : problem.errors) err << "crosscheck: " << e << "\n";
  Plan plan;
  plan.problem = &problem;
  plan.resolved = resolve(problem, settings);
  if (options.between.empty()) {
    for (std::size_t i = 0; i < problem.programs.size(); ++i) plan.programs.push_back(i);
  } else {
    if (options.between.size() != 2 || options.between[0] == options.between[1])
      return fail("--between takes two different programs, as A,B");
    for (const auto& name : options.between) {
      auto it = std::find(problem.programs.begin(), problem.programs.end(), name);
      if (it == problem.programs.end())
        return fail("unknown program '" + name + "' for problem " + problem.name);
      // The position is kept and not the name, because the resolved paths are looked up by the
      // same index.
      plan.programs.push_back(static_cast<std::size_t>(it - problem.programs.begin()));
    }
  }
  // An empty path means the program was not resolved. Only the compared programs are looked at, so
  // with --between A,B an unresolved C does not stop the search.
  for (std::size_t i : plan.programs)
    if (plan.resolved.programs[i].empty()) return fail(plan.resolved.errors.front());
  if (!problem.checker.empty() && plan.resolved.checker.empty()) return fail(plan.resolved.errors.back());

  const StressSource& src = problem.stress;
  if (src.kind == StressSource::Kind::External) {
    plan.external = program_path(problem, src.argv[0], settings.bin_dir);
  } else {
    // Without a stress source in the problem's settings that names a generator, the problem's own
    // name is looked up among the built-in ones.
    std::string name = src.kind == StressSource::Kind::Builtin ? src.builtin : problem.name;
    plan.builtin = find_random_tests(name);
    if (!plan.builtin) {
      std::string known;
      for (const auto& n : random_test_names()) known += " " + n;
      return fail("no random tests named '" + name + "' for problem " + problem.name +
                  " (built in:" + known + "; or add 'stress gen PROGRAM' to the manifest)");
    }
    plan.max_size = plan.builtin->max_size;
  }
  return plan;
}

// Depends on nothing but the seed and the run number, so a trial can be made again alone. The
// product wraps modulo 2^64, which is defined for unsigned values. Seeds 1 and 2 give starting
// values more than 2^40 apart while run numbers stay below 2^31, so their trials do not share a
// mixer input.
std::uint64_t trial_seed(std::uint64_t seed, int run) {
  Rng mix(seed * 0x100000001B3ULL + static_cast<std::uint64_t>(run));
  return mix.next();
}

// Fills trial.test from the trial's seed and size, or sets trial.error. An external generator that
// writes nothing is an error; an empty test from a built-in one is not.
void make_test(const Plan& plan, Trial& trial, const TempRoot& root) {
  if (plan.builtin) {
    Rng rng(trial.seed);
    trial.test = plan.builtin->make(rng, trial.size);
    return;
  }
  RunRequest request;
  request.program = plan.external;
  // argv[0] is the program itself. The seed and the size follow the manifest's own arguments, so
  // "gen a" is run as "gen a SEED SIZE".
  request.args.assign(plan.problem->stress.argv.begin() + 1, plan.problem->stress.argv.end());
  request.args.push_back(std::to_string(trial.seed));
  request.args.push_back(std::to_string(trial.size));
  // A folder for this call alone, since other trials may be running the generator at the same
  // time.
  request.cwd = root.make_dir("gen");
  request.time_limit = plan.resolved.time_limit;
  RunResult r = run_process(request);
  remove_tree(request.cwd);
  // A generator that never started has no end to describe, so the reason it could not start is
  // shown instead.
  if (!r.ok()) trial.error = "random test generator failed (" + (r.end == End::NotStarted ? r.error : describe_end(r)) + ")";
  else if (r.out.empty()) trial.error = "random test generator wrote no test";
  trial.test = r.out;
}

// Differing answers are looked for first, then in program order a failed run or a rejected answer.
// Programs that all fail in the same way are therefore still a finding. Runs in two exact classes
// but one loose class part only when exact is set.
std::string find_parting(const Trial& t, bool exact) {
  Grouping g = group_runs(t.runs);
  if (exact ? g.exact_classes > 1 : g.loose_classes > 1) return "the answers differ";
  for (const auto& r : t.runs) {
    if (!r.result.ok()) return r.program + " ended with " + describe_end(r.result);
    if (r.check && !r.check->accepted) return "the checker rejected the answer of " + r.program;
  }
  return "";
}

// Runs on a pool thread and writes to no trial but its own. The programs run one after another on
// the same test file.
void run_trial(const Plan& plan, Trial& trial, const TempRoot& root, int number, bool exact) {
  make_test(plan, trial, root);
  if (!trial.error.empty()) return;
  // The number keeps the files of parallel trials apart. It counts from 0, so run 7 of the report
  // uses stress-6.in.
  std::string path = root.path() + "/stress-" + std::to_string(number) + ".in";
  if (!write_whole_file(path, trial.test)) {
    trial.error = "cannot write " + path;
    return;
  }
  for (std::size_t i : plan.programs) trial.runs.push_back(run_program(*plan.problem, plan.resolved, i, path, root));
  // The file can go now: the report takes the test from trial.test.
  remove_tree(path);
  trial.finding = find_parting(trial, exact);
}

// The test and the answers, each group once, as readable blocks.
void report_text(std::ostream& out, const Plan& plan, const Trial& t, int number) {
  bool map_mode = plan.problem->mode == RunMode::Map;
  out << fmt::format("found at run {} (size {}, test seed {}): {}\n", number,
                     t.size, t.seed, t.finding);
  out << fmt::format("test ({} bytes):\n", t.test.size());
  for (const auto& line : lines(t.test)) out << "    " << show_bytes(line, 200) << "\n";
  // The listing by lines would look the same with and without a final newline, so its absence is
  // said.
  if (!t.test.empty() && t.test.back() != '\n') out << "    (no line end after the last line)\n";
  Grouping g = group_runs(t.runs);
  // One block for each exact class: if A and B agree and C does not, there are two blocks, and the
  // first run of each class supplies the time, memory and answer shown.
  for (int c = 0; c < g.exact_classes; ++c) {
    const ExactClass cls = exact_class(t.runs, g, c, ", ");
    const ProgramRun& first = *cls.first;
    out << fmt::format("{} ({}, {}, {}): {}\n", cls.members, cls.label,
                       format_seconds(first.result.seconds), format_kb(first.result.max_rss_kb),
                       describe_answer(first, map_mode));
    // A failed run's output is not listed; the line above already says how it ended.
    if (first.result.ok() && !first.answer.empty())
      for (const auto& line : lines(first.answer)) out << "    " << show_bytes(line, 200) << "\n";
  }
}

// A null `found` means no separating test, and the object then ends after the programs. `done` and
// `number` count from 1.
nlohmann::json report_json(const Plan& plan, const StressOptions& o, int done,
                           const Trial* found, int number) {
  nlohmann::json j = {{"problem", plan.problem->name}, {"seed", o.seed}, {"runs", done},
                      {"found", found != nullptr}};
  nlohmann::json programs = nlohmann::json::array();
  for (std::size_t i : plan.programs) programs.push_back(plan.problem->programs[i]);
  j["programs"] = programs;
  if (!found) return j;
  Grouping g = group_runs(found->runs);
  nlohmann::json runs = nlohmann::json::array();
  // Unlike the text report, this has one entry for each program; the label tells which of them
  // agree.
  for (std::size_t i = 0; i < found->runs.size(); ++i) runs.push_back(run_json(found->runs[i], g.labels[i]));
  j["run"] = number;
  j["size"] = found->size;
  j["test_seed"] = found->seed;
  j["reason"] = found->finding;
  j["test"] = found->test;
  j["results"] = runs;
  return j;
}

}  // namespace

namespace {

// Status 0 is no finding, 1 a finding, 2 a trial that could not be made, 130 an interrupt. The
// other two fields have meaning only with status 1.
struct Search {
  int status = 0;  // as run_stress's
  Trial found;
  int number = 0;  // 1-based run number of the finding
};

// The trials this run makes: all of them, or its shard's.
std::vector<int> trial_numbers(int runs, Shard shard) {
  // A shard keeps the overall 0-based numbers and does not count its own from 0, so its trials
  // have the size and seed they would have in an undivided run.
  std::vector<int> numbers;
  for (int i = 0; i < runs; ++i)
    if (shard.count == 0 || shard.takes(i)) numbers.push_back(i);
  return numbers;
}

Search search(const Plan& plan, const Settings& settings, const StressOptions& options, int runs,
              const TempRoot& root, std::ostream& err) {
  std::vector<int> numbers = trial_numbers(runs, options.shard);
  // Batches of parallel trials; within a batch the lowest run number wins,
  // so the result does not depend on -j.
  std::size_t batch = static_cast<std::size_t>(std::max(settings.jobs, 1)) * 2;
  JobPool pool(settings.jobs);
  Search result;
  for (std::size_t start = 0; start < numbers.size(); start += batch) {
    std::size_t end = std::min(numbers.size(), start + batch);
    // Sized before any job is submitted and not resized afterwards, because the jobs hold
    // references to its elements.
    std::vector<Trial> trials(end - start);
    for (std::size_t k = start; k < end; ++k) {
      int i = numbers[k];
      Trial& t = trials[k - start];
      // Sizes grow evenly from 1 and never pass max_size: with 100 runs and max_size 20, run 0 has
      // size 1 and run 99 has 1 + 1980/100 = 20. The product is taken in long long so that many
      // runs cannot overflow an int.
      t.size = 1 + static_cast<int>(static_cast<long long>(i) * plan.max_size / std::max(runs, 1));
      t.seed = trial_seed(options.seed, i);
      // `i` is copied because it ends with this iteration; `t` refers to an element of trials,
      // which lives until after the wait.
      pool.submit([&, i] { run_trial(plan, t, root, i, options.exact); });
    }
    // No trial may be read, and the vector may not go away, before every job of the batch is done.
    pool.wait();
    for (std::size_t k = start; k < end; ++k) {
      Trial& t = trials[k - start];
      // The lowest number decides here too: a finding in run 4 is returned before an error in run
      // 5 is seen, and an error in run 4 hides a finding in run 5.
      if (!t.error.empty()) {
        err << "crosscheck: stress run " << numbers[k] + 1 << ": " << t.error << "\n";
        result.status = 2;
        return result;
      }
      if (t.finding.empty()) continue;
      result = {1, std::move(t), numbers[k] + 1};
      return result;
    }
    // Looked at after the batch's results, so a finding already made is reported even when an
    // interrupt came meanwhile.
    if (interrupted()) {
      result.status = 130;
      return result;
    }
  }
  return result;
}

std::string header_text(const Plan& plan, const StressOptions& options, int runs) {
  std::string names;
  for (std::size_t i : plan.programs) names += " " + plan.problem->programs[i];
  return fmt::format("stress {}:{}; seed {}, up to {} runs\n", plan.problem->name, names, options.seed, runs);
}

// What `crosscheck stress` prints after its header line for a finished search.
void report(std::ostream& out, const Plan& plan, const StressOptions& options, int runs,
            const Search& s, bool json) {
  // With a finding, its own number is given as the runs done, though later trials of the same
  // batch may have run too.
  if (json) out << dump_json(report_json(plan, options, s.status == 1 ? s.number : runs,
                                         s.status == 1 ? &s.found : nullptr, s.number));
  else if (s.status == 1) report_text(out, plan, s.found, s.number);
  else out << fmt::format("no separating test in {} runs\n", runs);
}

// Stores the result as both text and JSON, whatever options.json says; the text includes the
// header that run_stress() does not print for a shard. Returns 0 once the part is written, even
// with a finding, which the part itself records.
int write_stress_part(const Plan& plan, const Settings& settings, const StressOptions& options,
                      int runs, const Search& s, std::ostream& err) {
  StressPart part;
  part.header.kind = "stress";
  part.header.shard = options.shard;
  part.header.problems_dir = options.problems_dir;
  part.header.bin_dir = settings.bin_dir;
  part.header.cwd = current_folder();
  nlohmann::json generator = nullptr;
  // The generator's digest goes in beside its path, so a rebuilt generator at the same path
  // changes the fingerprint. With built-in tests the entry stays null.
  if (!plan.external.empty()) generator = {plan.external, file_sha256(plan.external)};
  part.header.fingerprint = {{"problem", problem_fingerprint(*plan.problem, plan.resolved)},
                             {"generator", generator},
                             {"seed", options.seed},
                             {"runs", runs},
                             {"between", options.between},
                             {"exact", options.exact}};
  part.found = s.status == 1;
  // 0 when nothing was found.
  part.size = s.found.size;
  std::ostringstream text, json;
  text << header_text(plan, options, runs);
  report(text, plan, options, runs, s, false);
  report(json, plan, options, runs, s, true);
  part.text = text.str();
  part.json = json.str();
  std::string error;
  if (write_part_file(options.part, stress_part_json(part), &error)) return 0;
  err << "crosscheck: " << error << "\n";
  return 2;
}

}  // namespace

// Returns the search's status, except that a shard returns that of writing its part.
int run_stress(const Problem& problem, const Settings& settings, const StressOptions& options,
               const TempRoot& root, std::ostream& out, std::ostream& err) {
  auto plan = make_plan(problem, settings, options, err);
  if (!plan) return 2;
  // A negative count becomes 0: no trial is made and the report says that none of 0 runs separated
  // the programs.
  int runs = std::max(options.runs, 0);
  bool sharded = options.shard.count > 0;
  // Flushed so that it shows while the search runs. JSON output must hold nothing but the object.
  if (!options.json && !sharded) out << header_text(*plan, options, runs) << std::flush;
  Search s = search(*plan, settings, options, runs, root, err);
  // A failed or interrupted search leaves neither a report nor a part file, so an incomplete
  // search is not taken for one without a finding.
  if (s.status == 2 || s.status == 130) return s.status;
  if (sharded) return write_stress_part(*plan, settings, options, runs, s, err);
  report(out, *plan, options, runs, s, options.json);
  return s.status;
}

}  // namespace crosscheck
