/*
 * Searches for a random test on which programs part. run_stress has make_plan settle the programs
 * and the source of tests, then search runs trials in parallel batches; each trial makes a test
 * from its own seed and size, runs the programs on it and records why they differ. The first error
 * or finding in run order ends the search. The outcome is then printed, written to a part file
 * when sharded, or, with --add, appended to the manifest. Statuses are 0 for nothing found, 1 for
 * a finding, 2 for an error and 130 for an interrupt.
 */
#include "commands/stress.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "commands/stress_add.h"
#include "commands/stress_gen.h"
#include "comparing/compare.h"
#include "matrix/pipeline.h"
#include "problem/suggest.h"
#include "problem/test_group.h"
#include "problem/test_line.h"
#include "problem/text.h"
#include "reporting/part_file.h"
#include "reporting/render_json.h"
#include "reporting/render_table.h"
#include "running/walls.h"
#include "running/interrupt.h"
#include "running/job_pool.h"

namespace crosscheck {
namespace {

// The top size for an external generator, which declares none of its own, unless --sizes gives
// another.
constexpr int kExternalMaxSize = 20;
// The message in parse_sizes spells this bound out in digits, so the two must change together.
constexpr int kLargestSize = 1000000000;
constexpr std::size_t kStderrLines = 5;  // of a failing generator, shown

// One run of the search, filled in by a single pool task and read after the batch is over. When
// error is set, finding stays empty and means nothing; when both are empty the programs agreed.
struct Trial {
  int size = 0;
  std::uint64_t seed = 0;
  std::string test;
  std::string error;  // the test could not be made
  std::string error_lines;  // below it, escaped: "\n    " and a line, each
  std::vector<ProgramRun> runs;
  std::string finding;  // why the programs part; empty: they do not
};

// The plan of a stress run: which programs, where the tests come from.
struct Plan {
  const Problem* problem = nullptr;
  Resolved resolved;
  std::vector<std::size_t> programs;  // indices into problem->programs
  // When null, the tests come from external; make_plan sets one of the two.
  const RandomTests* builtin = nullptr;
  Command external;                   // the generator when not built in
  std::optional<std::size_t> main;    // main's index when the checker needs its answer
  int min_size = 1;
  int max_size = kExternalMaxSize;
};

// The main program counts without any expectation. For another program the first expectation about
// all tests decides, and a program with none is not taken as accepted.
bool is_plain_accepted(const Problem& problem, const std::string& name) {
  if (name == problem.main_program) return true;
  for (const auto& e : problem.expectations)
    if (e.program == name && about_all_tests(e)) return e.verdicts == kAccepted;
  return false;
}

// Main and the programs expected accepted; all programs when that leaves
// fewer than two.
std::vector<std::size_t> default_programs(const Problem& problem) {
  std::vector<std::size_t> chosen, all;
  for (std::size_t i = 0; i < problem.programs.size(); ++i) {
    all.push_back(i);
    if (is_plain_accepted(problem, problem.programs[i])) chosen.push_back(i);
  }
  // If main is the only program expected accepted, chosen holds one index and there is nothing to
  // compare it with, so all are used.
  return chosen.size() >= 2 ? chosen : all;
}

// Settles whatever can fail before the first trial starts, and returns nothing after printing the
// first obstacle. The plan keeps a pointer to the problem, which must therefore outlive it.
std::optional<Plan> make_plan(const Problem& problem, const Settings& settings,
                              const StressOptions& options, std::ostream& err) {
  auto fail = [&](const std::string& message) {
    err << "crosscheck: " << escape_message(message) << "\n";
    return std::nullopt;
  };
  if (!problem.usable) return fail(problem.errors.empty() ? "unusable problem" : problem.errors.back());
  // Errors in a problem that is still usable are shown but do not stop the search.
  for (const auto& e : problem.errors) err << "crosscheck: " << escape_message(e) << "\n";
  Plan plan;
  plan.problem = &problem;
  plan.resolved = resolve(problem, settings);
  if (options.between.empty()) {
    plan.programs = default_programs(problem);
  } else {
    if (options.between.size() != 2 || options.between[0] == options.between[1])
      return fail("--between takes two different programs, as A,B");
    for (const auto& name : options.between) {
      auto it = std::find(problem.programs.begin(), problem.programs.end(), name);
      if (it == problem.programs.end())
        return fail("unknown program '" + name + "' for problem " + problem.name +
                    did_you_mean(name, problem.programs));
      plan.programs.push_back(static_cast<std::size_t>(it - problem.programs.begin()));
    }
  }
  // An empty path marks a command that could not be resolved. The result is the reason with its
  // manifest line, or an empty string when the command can be used; at() throws for a word that
  // was never resolved.
  auto unavailable = [&](const std::string& word) {
    const Command& c = plan.resolved.commands.at(word);
    return c.path.empty() ? problem.manifest + ":" + std::to_string(c.line) + ": " + c.error : "";
  };
  for (std::size_t i : plan.programs)
    if (auto why = unavailable(problem.programs[i]); !why.empty()) return fail(why);
  if (!problem.checker.empty())
    if (auto why = unavailable(problem.checker[0]); !why.empty()) return fail(why);
  // An interactor judges each conversation alone: main does not run first.
  if (checker_needs_main(problem) && !problem.interactive) {
    if (auto why = unavailable(problem.main_program); !why.empty()) return fail(why);
    auto at = std::find(problem.programs.begin(), problem.programs.end(), problem.main_program);
    // run_trial compares this index with each program's, to use main's run again instead of making
    // a second one.
    plan.main = static_cast<std::size_t>(at - problem.programs.begin());
  }

  const StressSource& src = problem.stress;
  if (src.kind == StressSource::Kind::External) {
    if (auto why = unavailable(src.argv[0]); !why.empty()) return fail(why);
    plan.external = plan.resolved.commands.at(src.argv[0]);
  } else {
    // A manifest that names no source falls back to built-in tests under the problem's own name.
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
  // A min_size of 0 means --sizes was not given, as parse_sizes accepts nothing below 1. Then the
  // range stays 1 to the source's top size.
  if (options.min_size > 0) {
    if (plan.builtin && options.max_size > plan.builtin->max_size)
      return fail(fmt::format("--sizes: the built-in tests of {} go up to size {}", plan.builtin->name,
                              plan.builtin->max_size));
    plan.min_size = options.min_size;
    plan.max_size = options.max_size;
  }
  return plan;
}

// The generator's command line as the user would type it, escaped for a terminal.
std::string command_line(const std::vector<std::string>& argv) {
  std::string text;
  for (const auto& a : argv) text += (text.empty() ? "" : " ") + show_bytes(a, 80);
  return text;
}

// Each line is put after its own line break, so the result can follow a message directly. With 7
// lines and a count of 5, from is 2 and the first two lines are dropped.
std::string last_lines(const std::string& text, std::size_t count) {
  auto all = lines(text);
  std::size_t from = all.size() > count ? all.size() - count : 0;
  std::string out;
  for (std::size_t i = from; i < all.size(); ++i) out += "\n    " + show_bytes(all[i], 200);
  return out;
}

// The seed depends on the search's seed and the run number alone, so a run makes the same test
// under any -j and in any shard. The product may wrap, which is well defined for unsigned numbers.
std::uint64_t trial_seed(std::uint64_t seed, int run) {
  Rng mix(seed * 0x100000001B3ULL + static_cast<std::uint64_t>(run));
  return mix.next();
}

// Fills in trial.test, or trial.error when the generator fails or writes nothing. The same plan,
// seed and size are passed each time, which is what lets found_test_line name the test again.
void make_test(const Plan& plan, const TestPipeline& pipeline, Trial& trial) {
  if (plan.builtin) {
    Rng rng(trial.seed);
    trial.test = plan.builtin->make(rng, trial.size);
    return;
  }
  std::vector<std::string> argv = plan.problem->stress.argv;
  // Seed first, then size: found_test_line writes them in this order, and the manifest line would
  // make another test if the two disagreed.
  argv.push_back(std::to_string(trial.seed));
  argv.push_back(std::to_string(trial.size));
  // The first word is left out because plan.external already stands for the program: "g 7" with
  // seed 42 and size 5 is run with the arguments 7, 42 and 5.
  RunResult r = pipeline.run_generator(plan.external, {argv.begin() + 1, argv.end()});
  std::string who = "random test generator '" + command_line(argv) + "'";
  if (!r.ok()) {
    trial.error = who + " failed (" + (r.end == End::NotStarted ? r.error : describe_end(r)) + ")";
    if (!lines(r.err).empty()) {
      trial.error += "; the end of its standard error:";
      trial.error_lines = last_lines(r.err, kStderrLines);
    }
  } else if (r.out.empty()) {
    trial.error = who + " wrote no test";
  }
  trial.test = r.out;
}

// A run over the limit or ending abnormally is a finding of its own; then
// the checker's rejections; then, without a checker, answers that differ
// among normal ends (with one, two accepted answers are both right).
std::string find_parting(const Trial& t, bool exact, bool has_checker) {
  // Each kind of finding is looked for over all runs before the next kind, so a time-out of the
  // last program is named ahead of a crash of the first.
  for (const auto& r : t.runs)
    if (over_time(r.result.end)) return r.program + " exceeded the limit";
  for (const auto& r : t.runs)
    if (!r.result.ok()) return r.program + " ended with " + describe_end(r.result);
  for (const auto& r : t.runs)
    if (r.check && !r.check->accepted) return "the checker rejected the answer of " + r.program;
  if (has_checker) return "";
  Grouping g = group_runs(t.runs);
  // With exact, any difference between answers counts; otherwise only answers that fall into
  // different loose classes do.
  if (exact ? g.exact_classes > 1 : g.loose_classes > 1) return "the answers differ";
  return "";
}

void run_trial(const Plan& plan, Trial& trial, const TempRoot& root, int number, bool exact) {
  TestPipeline pipeline(*plan.problem, plan.resolved, root);
  make_test(plan, pipeline, trial);
  if (!trial.error.empty()) return;
  // The run number keeps the files of parallel trials apart in the folder they share.
  std::string path = root.path() + "/stress-" + std::to_string(number) + ".in";
  if (Status written = write_whole_file(path, trial.test); !written) {
    trial.error = written.diagnostic().message;
    return;
  }
  // A checker that reads main's answer gets it from a run of main first.
  ProgramRun main_run;
  std::optional<MainAnswer> main = pipeline.reference(nullptr, path, main_run);
  // An unset plan.main equals no index, so then each program is run. Where main is among the
  // programs, the run already made for the checker is copied in.
  for (std::size_t i : plan.programs)
    trial.runs.push_back(plan.main == i ? main_run
                                        : pipeline.run_program(i, path, main ? &*main : nullptr));
  // The input file goes once the last program has read it, so a long search does not fill the
  // temporary folder.
  remove_tree(path);
  if (main) pipeline.discard(*main);
  trial.finding = find_parting(trial, exact, pipeline.judge().checks_answers());
}

// The manifest line that makes the trial's test again.
std::string found_test_line(const Plan& plan, const Trial& t) {
  // A built-in test is written out from its text, as there is no generator command to name; the
  // other form repeats the command with its seed and size.
  if (plan.builtin) return test_line_for(t.test);
  std::string line = "gen";
  for (const auto& word : plan.problem->stress.argv) line += " " + encode_word(word);
  return line + " " + std::to_string(t.seed) + " " + std::to_string(t.size);
}

// "a, b | c": the programs of each outcome, classes apart.
std::string separated_programs(const Trial& t) {
  Grouping g = group_runs(t.runs);
  std::string text;
  for (int c = 0; c < g.exact_classes; ++c)
    text += (c ? " | " : "") + exact_class(t.runs, g, c, ", ").members;
  return text;
}

// The test and the answers, each group once, as readable blocks.
void report_text(std::ostream& out, const Plan& plan, const Trial& t, int number) {
  const RunStrategy& strategy = strategy_of(*plan.problem);
  out << fmt::format("found at run {} (size {}, test seed {}): {}\n", number,
                     t.size, t.seed, show_bytes(t.finding, 200));
  out << "manifest line: " << found_test_line(plan, t) << "\n";
  out << fmt::format("test ({} bytes):\n", t.test.size());
  for (const auto& line : lines(t.test)) out << "    " << show_bytes(line, 200) << "\n";
  if (!t.test.empty() && t.test.back() != '\n') out << "    (no line end after the last line)\n";
  Grouping g = group_runs(t.runs);
  for (int c = 0; c < g.exact_classes; ++c) {
    const ExactClass cls = exact_class(t.runs, g, c, ", ");
    // The first run of a class speaks for it: its time, memory and answer are the ones shown, next
    // to the names of all members.
    const ProgramRun& first = *cls.first;
    out << fmt::format("{} ({}, {}, {}): {}\n", escape_controls(cls.members), cls.label,
                       format_seconds(first.result.seconds), format_kb(first.result.max_rss_kb),
                       describe_answer(first, strategy));
    // The answer of a run that ended badly is not printed; the line above already tells how it
    // ended.
    if (first.result.ok() && !first.answer.empty())
      for (const auto& line : lines(first.answer)) out << "    " << show_bytes(line, 200) << "\n";
  }
}

// Without a finding the object stops after the programs, and the keys about the test are absent.
// `done` is the number of runs the report claims, and `number` is used only with a finding.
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
  // g.labels runs parallel to the trial's runs, so both take the same index.
  for (std::size_t i = 0; i < found->runs.size(); ++i) runs.push_back(run_json(found->runs[i], g.labels[i]));
  j["run"] = number;
  j["size"] = found->size;
  j["test_seed"] = found->seed;
  j["reason"] = found->finding;
  j["test"] = found->test;
  j["manifest_line"] = found_test_line(plan, *found);
  j["results"] = runs;
  return j;
}

// The comment above a test `--add` appends: when, which seed, what it separates.
std::string added_comment(const Trial& t, const StressOptions& options) {
  return fmt::format("# added by crosscheck stress on {}, seed {} (size {}, test seed {}): {}; {}", today(),
                     options.seed, t.size, t.seed, show_bytes(t.finding, 200),
                     show_bytes(separated_programs(t), 200));
}

// Appends the found test to the manifest, then shows its row of the matrix.
int add_found_test(const CommandContext& context, const Plan& plan, const Trial& t,
                   const StressOptions& options) {
  std::ostream& out = context.out;
  std::ostream& err = context.err;
  const Problem& problem = *plan.problem;
  // On success this holds the manifest line of the new test, by which the reloaded problem is
  // searched below.
  Result<int> added =
      add_to_manifest(problem.manifest, added_comment(t, options), found_test_line(plan, t), options.group);
  if (!added) {
    err << "crosscheck: " << added.diagnostic().message << "\n";
    return 2;
  }
  // The manifest is read again so that the row shown comes from what was really written, including
  // how the new line parses.
  Problem now = reload_problem(problem);
  auto test = std::find_if(now.tests.begin(), now.tests.end(),
                           [&](const TestCase& c) { return c.line == *added; });
  if (!now.errors.empty() || test == now.tests.end()) {
    for (const auto& e : now.errors) err << "crosscheck: " << e << "\n";
    return 2;
  }
  // The position is saved before the list is cut to one test, because the row must still carry its
  // number in the whole manifest.
  auto before = static_cast<std::size_t>(test - now.tests.begin());
  // A copy is needed: assign must not be given a reference to an element of the vector it is
  // replacing.
  TestCase kept = *test;
  now.tests.assign(1, kept);
  Settings quiet = context.settings;
  quiet.progress = nullptr;
  std::vector<Problem> one{std::move(now)};
  auto outcomes = run_matrix(one, quiet, context.root);
  // With JSON the report is already out, and more text would spoil it.
  if (!options.json) {
    out << "added to " << show_bytes(problem.manifest, 200) << " as test #" << before + 1 << ":\n";
    TableStyle style;
    style.colour = options.colour;
    render_rows(out, outcomes[0], summarize(outcomes[0]), style, before);
  }
  // A finding is status 1, and adding it to the manifest does not change that.
  return 1;
}

}  // namespace

namespace {

// found and number hold something only when status is 1.
struct Search {
  int status = 0;  // as run_stress's
  Trial found;
  int number = 0;  // 1-based run number of the finding
};

// The trials this run makes: all of them, or its shard's.
std::vector<int> trial_numbers(int runs, Shard shard) {
  // The numbers are those of the whole search, not counted afresh per shard, so sizes and seeds
  // come out as they would without shards. With a count of 0 all runs are taken.
  std::vector<int> numbers;
  for (int i = 0; i < runs; ++i)
    if (shard.count == 0 || shard.takes(i)) numbers.push_back(i);
  return numbers;
}

Search search(const CommandContext& context, const Plan& plan, const StressOptions& options, int runs) {
  const Settings& settings = context.settings;
  std::vector<int> numbers = trial_numbers(runs, options.shard);
  // Batches of parallel trials; within a batch the lowest run number wins,
  // so the result does not depend on -j.
  std::size_t batch = static_cast<std::size_t>(std::max(settings.jobs, 1)) * 2;
  if (settings.progress) settings.progress->add_total(numbers.size());
  JobPool pool(settings.jobs);
  Search result;
  for (std::size_t start = 0; start < numbers.size(); start += batch) {
    std::size_t end = std::min(numbers.size(), start + batch);
    std::vector<Trial> trials(end - start);
    for (std::size_t k = start; k < end; ++k) {
      int i = numbers[k];
      Trial& t = trials[k - start];
      long long span = static_cast<long long>(plan.max_size) - plan.min_size + 1;
      // Sizes grow evenly with the run number. For sizes 1 to 20 and 100 runs, span is 20: run 0
      // gets 1, run 50 gets 1 + 1000 / 100 = 11 and run 99 gets 1 + 1980 / 100 = 20. The product
      // is taken in long long because it can pass the range of int.
      t.size = plan.min_size + static_cast<int>(static_cast<long long>(i) * span / std::max(runs, 1));
      t.seed = trial_seed(options.seed, i);
      // i is copied as it ends with this pass of the loop. The trial is held by reference, which
      // works because trials is not resized and pool.wait() comes before it goes away.
      pool.submit([&, i] {
        run_trial(plan, t, context.root, i, options.exact);
        if (settings.progress) settings.progress->done(plan.problem->name, 1);
      });
    }
    // Nothing may read the trials before this returns, as the tasks are still writing to them.
    pool.wait();
    for (std::size_t k = start; k < end; ++k) {
      Trial& t = trials[k - start];
      if (!t.error.empty()) {
        // The error is escaped here, but error_lines was escaped when made and holds line breaks
        // that must survive.
        context.err << "crosscheck: stress run " << numbers[k] + 1 << ": " << escape_controls(t.error)
            << t.error_lines << "\n";
        result.status = 2;
        return result;
      }
      if (t.finding.empty()) continue;
      // Run numbers count from 1 for the user and from 0 inside.
      result = {1, std::move(t), numbers[k] + 1};
      return result;
    }
    // Looked at after the batch's results, so a finding already made is reported even when an
    // interrupt came in.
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
  // With a finding, the runs reported are those up to and including it; otherwise the full count.
  if (json) out << dump_json(report_json(plan, options, s.status == 1 ? s.number : runs,
                                         s.status == 1 ? &s.found : nullptr, s.number));
  else if (s.status == 1) report_text(out, plan, s.found, s.number);
  else out << fmt::format("no separating test in {} runs\n", runs);
}

// Stores a shard's outcome in options.part instead of printing it. The return value is 0 even with
// a finding, which part.found carries; 2 means the file could not be written.
int write_stress_part(const CommandContext& context, const Plan& plan, const StressOptions& options,
                      int runs, const Search& s) {
  StressPart part;
  part.header.kind = "stress";
  part.header.shard = options.shard;
  part.header.problems_dir = options.problems_dir;
  part.header.bin_dir = context.settings.bin_dir;
  part.header.cwd = current_folder();
  part.header.walls = missing_walls();
  // These are the inputs that decide what the trials do. runs is the total of the whole search,
  // not the shard's share, because trial sizes are computed from it.
  part.header.fingerprint = {{"problem", problem_fingerprint(*plan.problem, plan.resolved)},
                             {"seed", options.seed},
                             {"runs", runs},
                             {"sizes", {plan.min_size, plan.max_size}},
                             {"between", options.between},
                             {"exact", options.exact}};
  part.found = s.status == 1;
  part.size = s.found.size;
  part.run = part.found ? s.number : 0;
  // With --add a shard only records the comment and the line, and leaves the manifest as it is.
  if (part.found && options.add) part.add = StressPart::Addition{added_comment(s.found, options),
                                                                 found_test_line(plan, s.found)};
  std::ostringstream text, json;
  // Both forms are rendered whatever options.json says, the text with the header that run_stress
  // does not print for a shard.
  text << header_text(plan, options, runs);
  report(text, plan, options, runs, s, false);
  report(json, plan, options, runs, s, true);
  part.text = text.str();
  part.json = json.str();
  Status written = write_part_file(options.part, stress_part_json(part));
  if (written) return 0;
  context.err << "crosscheck: " << written.diagnostic().message << "\n";
  return 2;
}

}  // namespace

Result<SizeRange> parse_sizes(const std::string& text) {
  // The whole of the digits must be used, so in "1...5" the upper end is ".5" and is refused.
  // "5..5" is a valid range of one size.
  auto number = [](std::string_view digits, int* value) {
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), *value);
    return ec == std::errc() && end == digits.data() + digits.size() && *value >= 1 &&
           *value <= kLargestSize;
  };
  SizeRange sizes;
  std::size_t dots = text.find("..");
  std::string_view all(text);
  if (dots != std::string::npos && number(all.substr(0, dots), &sizes.lo) &&
      number(all.substr(dots + 2), &sizes.hi) && sizes.lo <= sizes.hi)
    return sizes;
  return Diagnostic{"", 0, "--sizes takes LO..HI with 1 <= LO <= HI <= 1000000000, not '" + text + "'"};
}

// Runs one search from checks to report and returns the command's exit status. The steps depend on
// their order: no trial starts before the plan stands, and nothing is added before the finding is
// reported.
int run_stress(const CommandContext& context, const Problem& problem, const StressOptions& options) {
  const Settings& settings = context.settings;
  std::ostream& out = context.out;
  // Checked first, so that a mistyped group is refused now and not after a long search has found
  // its test.
  if (!options.group.empty() && group_index(problem.groups, options.group) < 0) {
    std::vector<std::string> names;
    for (const auto& g : problem.groups) names.push_back(g.name);
    context.err << "crosscheck: --group: '" << escape_controls(options.group) << "' is not a group of "
                << problem.name << escape_controls(did_you_mean(options.group, names)) << "\n";
    return 2;
  }
  auto plan = make_plan(problem, settings, options, context.err);
  if (!plan) return 2;
  int runs = std::max(options.runs, 0);
  bool sharded = options.shard.count > 0;
  // Flushed so that the header shows while the search is still running.
  if (!options.json && !sharded) out << header_text(*plan, options, runs) << std::flush;
  Search s = search(context, *plan, options, runs);
  // The progress display is cleared before anything else is printed.
  if (settings.progress) settings.progress->erase();
  if (s.status == 2 || s.status == 130) return s.status;
  if (sharded) return write_stress_part(context, *plan, options, runs, s);
  report(out, *plan, options, runs, s, options.json);
  if (s.status == 1 && options.add) return add_found_test(context, *plan, s.found, options);
  return s.status;
}

}  // namespace crosscheck
