#include "commands/export.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "commands/export_groups.h"
#include "commands/export_package.h"
#include "commands/parent_dirs.h"
#include "comparing/compare.h"
#include "matrix/execute.h"
#include "matrix/pipeline.h"
#include "building/sources.h"
#include "problem/path_within.h"
#include "problem/program_line.h"
#include "problem/text.h"
#include "running/interrupt.h"
#include "running/job_pool.h"
#include "running/sha256.h"

namespace crosscheck {
namespace fs = std::filesystem;

std::string tsv_field(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

struct ExportedTest {
  const TestCase* test = nullptr;
  std::string input;
  std::string answer;
  Validity validity;                // the validator's verdict on the input
  std::vector<std::string> errors;  // why this test cannot be exported
};

// Where files go in each layout.
struct LayoutNames {
  const char* folder;
  const char* input_suffix;
  const char* answer_suffix;
  const char* name;
};

LayoutNames names_of(Layout layout) {
  if (layout == Layout::Data) return {"data/secret", ".in", ".ans", "data"};
  if (layout == Layout::Package) return {"data/secret", ".in", ".ans", "package"};
  return {"tests", "", ".a", "numbered"};
}

// Test numbers as file names: as many digits as the count needs, at least two.
std::string file_number(std::size_t number, std::size_t count) {
  std::string digits = std::to_string(number);
  std::size_t width = std::max<std::size_t>(2, std::to_string(count).size());
  return std::string(width - std::min(width, digits.size()), '0') + digits;
}

std::string errno_text(int e) { return std::strerror(e); }

bool path_exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// "out/" and "out" name the same target; renames need the latter.
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// DIR must be an entry of its parent that renames can replace: not "", "/", "." or "..".
bool ends_in_a_name(const std::string& target) {
  std::string last = fs::path(target).filename().string();
  return !last.empty() && last != "." && last != "..";
}

// A directory beside DIR (so that the final rename stays on one file system)
// that holds the new set as `new` and, while it is swapped in, the old DIR as
// `old`. Everything in it goes when the object does: after an error, after an
// interrupt, and after the swap (unless the old DIR could not be put back).
class Staging {
 public:
  explicit Staging(const std::string& target) : target_(target) {
    fs::path t(target);
    fs::path parent = t.parent_path().empty() ? fs::path(".") : t.parent_path();
    // Staging folders of exports killed by a signal go first.
    remove_dead_folders(parent.string(), ".", ".export-");
    std::string templ = (parent / ("." + t.filename().string() + ".export-XXXXXX")).string();
    if (mkdtemp(templ.data())) path_ = templ;
    else error_ = "cannot make a directory beside " + target + ": " + errno_text(errno);
    if (!path_.empty()) register_cleanup(path_);
    if (!path_.empty()) lock_fd_ = claim_folder(path_);
  }
  ~Staging() {
    if (path_.empty()) return;
    remove_tree(path_);
    unregister_cleanup(path_);
    if (lock_fd_ >= 0) close(lock_fd_);
  }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& error() const { return error_; }
  std::string built() const { return path_ + "/new"; }

  // Moves the new set to DIR. An existing DIR is renamed aside first and put
  // back if the new set cannot take its place.
  Status commit(bool replace) {
    if (!path_exists(target_)) {
      // Never over a DIR that appeared since the check: a plain rename would
      // silently replace an empty directory.
      if (renameat2(AT_FDCWD, built().c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0)
        return Done{};
      // A file system without the flag: the plain rename, as close as it gets.
      if (errno == EINVAL || errno == ENOSYS) return rename_or_say(built(), target_);
      if (errno != EEXIST || !replace)
        return Diagnostic{"", 0,
                          errno == EEXIST ? target_ + " exists (use --force to replace it)"
                                          : "cannot rename " + built() + " to " + target_ + ": " +
                                                errno_text(errno)};
    }
    if (!replace) return Diagnostic{"", 0, target_ + " exists (use --force to replace it)"};
    std::string old = path_ + "/old";
    if (Status aside = rename_or_say(target_, old); !aside) return aside;
    Status moved = rename_or_say(built(), target_);
    if (moved) return moved;
    Diagnostic why = moved.diagnostic();
    if (std::rename(old.c_str(), target_.c_str()) != 0) {
      why.message += "; the old " + target_ + " is kept in " + old;
      unregister_cleanup(path_);
      path_.clear();  // so that it is not removed with the rest
    }
    return why;
  }

 private:
  static Status rename_or_say(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return Done{};
    return Diagnostic{"", 0, "cannot rename " + from + " to " + to + ": " + errno_text(errno)};
  }

  std::string target_;
  std::string path_;
  std::string error_;
  int lock_fd_ = -1;  // held while the staging folder lives (claim_folder)
};

struct Job {
  const Problem& problem;
  const TestPipeline& pipeline;
  std::size_t main_index;

  // The test's input (a generator twice, to see that it is reproducible) and
  // main's answer to it, or the reasons there is none.
  void operator()(ExportedTest& t) const {
    Result<std::string> made = pipeline.make_input(*t.test);
    if (!made) return t.errors.push_back(made.diagnostic().message);
    auto read = read_file_up_to(made.value(), kTestDataCap);
    if (!read) return t.errors.push_back("input too large to export: " + read.diagnostic().message);
    if (!*read) return t.errors.push_back("cannot read " + made.value());
    t.input = std::move(**read);
    const std::string& input = made.value();
    if (t.test->kind == SourceKind::Generator) check_reproducible(t);
    t.validity = pipeline.validate(input, t.test);
    if (auto e = validity_error(problem, *t.test, t.validity); !e.empty()) t.errors.push_back(e);
    if (t.test->invalid) return;  // left out of the set: main need not answer it
    if (problem.from_package) return package_answer(t);
    if (!problem.runs(*t.test, problem.main_program)) {
      t.errors.push_back("main program '" + problem.main_program +
                         "' does not run this test (left out by its '[...]' prefix)");
      return;
    }
    ProgramRun run = pipeline.run_program(main_index, input);
    std::string failure = main_answer_fault(problem, run, MainUse::Export);
    if (!failure.empty()) t.errors.push_back(failure);
    // main's answer to an interactor is the interactor's word; the answer file
    // the interactor was given is empty, and so is the one exported.
    if (!problem.interactive) t.answer = std::move(run.answer);
  }

  // A package's test keeps the answer file it comes with.
  void package_answer(ExportedTest& t) const {
    std::string path = (fs::path(problem.dir) / t.test->answer_path).string();
    auto read = read_file_up_to(path, kTestDataCap);
    if (!read) return t.errors.push_back("answer too large to export: " + read.diagnostic().message);
    if (!*read) return t.errors.push_back("cannot read " + path);
    t.answer = std::move(**read);
  }

  // Runs the generator again; leaves the input file holding the same bytes.
  void check_reproducible(ExportedTest& t) const {
    Result<std::string> made = pipeline.make_input(*t.test);
    Result<std::optional<std::string>> read = std::optional<std::string>();
    if (made) read = read_file_up_to(made.value(), kTestDataCap);
    static const std::string kNothingRead;
    const std::string& again = read && *read ? **read : kNothingRead;
    if (!made || !read || !*read) {
      std::string why = !made ? made.diagnostic().message : !read ? read.diagnostic().message : "";
      t.errors.push_back("second run: " + why);
    } else if (again != t.input) {
      std::size_t same = std::mismatch(t.input.begin(), t.input.end(), again.begin(), again.end())
                             .first - t.input.begin();
      t.errors.push_back("generator '" + t.test->argv[0] +
                         "' is not reproducible: its two runs wrote different tests (from byte " +
                         std::to_string(same + 1) + " on)");
    }
  }
};

std::vector<ExportedTest> make_tests(const CommandContext& context, const Problem& problem,
                                     const Resolved& resolved, std::size_t main_index) {
  const Settings& settings = context.settings;
  std::vector<ExportedTest> tests(problem.tests.size());
  for (std::size_t i = 0; i < tests.size(); ++i) tests[i].test = &problem.tests[i];
  TestPipeline pipeline(problem, resolved, context.root);
  Job job{problem, pipeline, main_index};
  if (settings.progress) settings.progress->add_total(tests.size());
  JobPool pool(settings.jobs);
  for (auto& t : tests)
    pool.submit([&job, &t, &settings, &problem] {
      job(t);
      if (settings.progress) settings.progress->done(problem.name, 1);
    });
  pool.wait();
  return tests;
}

void warn_identical_inputs(const std::vector<ExportedTest>& tests, std::ostream& err) {
  std::map<std::string_view, std::size_t> first;  // input bytes -> first test index
  for (std::size_t i = 0; i < tests.size(); ++i) {
    if (!tests[i].errors.empty()) continue;  // its input may not even exist
    auto [at, fresh] = first.emplace(tests[i].input, i);
    if (!fresh)
      err << "crosscheck: warning: tests " << file_number(at->second + 1, tests.size()) << " and "
          << file_number(i + 1, tests.size()) << " have identical inputs\n";
  }
}

std::string index_row(const ExportedTest& t, const std::string& number) {
  return number + "\t" + std::to_string(t.test->line) + "\t" + tsv_field(t.test->text) + "\t" +
         std::to_string(t.input.size()) + "\t" + std::to_string(t.answer.size()) + "\t" +
         sha256_hex(t.input) + "\t" + sha256_hex(t.answer) + "\n";
}

// The folder of a test below DIR: samples apart in a package.
std::string folder_of(const Problem& problem, const ExportedTest& t, Layout layout) {
  if (layout == Layout::Package && t.test->invalid) return "data/invalid_input";
  if (layout == Layout::Package && t.test->sample) return "data/sample";
  if (layout == Layout::Package && t.test->group >= 0)
    return group_folder(problem.groups[static_cast<std::size_t>(t.test->group)]);
  return names_of(layout).folder;
}

std::string left_out_row(int line, const std::string& text, const std::string& reason) {
  return std::to_string(line) + "\t" + tsv_field(text) + "\t" + tsv_field(reason) + "\n";
}

// Writes the files and the index into dir; the diagnostic of the first failure.
Status write_set(const Problem& problem, const Resolved& resolved, const std::vector<ExportedTest>& tests,
                 const std::vector<ExportedTest>& left_out, Layout layout, const std::string& dir) {
  LayoutNames names = names_of(layout);
  std::string index =
      "test\tline\tmanifest\tinput_bytes\tanswer_bytes\tinput_sha256\tanswer_sha256\n";
  // A package takes the tests marked invalid too, as inputs its validator rejects.
  std::vector<const ExportedTest*> written;
  for (const auto& t : tests) written.push_back(&t);
  if (layout == Layout::Package)
    for (const auto& t : left_out) written.push_back(&t);
  std::error_code made;
  if (layout != Layout::Package) fs::create_directories(dir + "/" + names.folder, made);
  if (made) return Diagnostic{"", 0, "cannot make " + dir + "/" + names.folder + ": " + made.message()};
  std::map<std::string, std::size_t> counts, numbers;
  std::vector<std::pair<std::string, const TestCase*>> generated;  // each file's test, for generators/README
  for (const auto* t : written) ++counts[folder_of(problem, *t, layout)];
  for (const auto* t : written) {
    const std::string folder = folder_of(problem, *t, layout);
    std::error_code ec;
    fs::create_directories(dir + "/" + folder, ec);
    if (ec) return Diagnostic{"", 0, "cannot make " + dir + "/" + folder + ": " + ec.message()};
    // Numbered within each folder of a package, so that each folder reads 01, 02, ...
    std::size_t number = layout == Layout::Package ? ++numbers[folder] : ++numbers[""];
    std::size_t count = layout == Layout::Package ? counts[folder] : tests.size();
    std::string name = file_number(number, count);
    std::string stem = dir + "/" + folder + "/" + name;
    if (Status written = write_whole_file(stem + names.input_suffix, t->input); !written) return written;
    if (!t->test->invalid)
      if (Status written = write_whole_file(stem + names.answer_suffix, t->answer); !written) return written;
    // A test marked invalid keeps its group's validator arguments in its own yaml.
    if (std::string own = invalid_test_yaml(problem, *t->test); layout == Layout::Package && t->test->invalid && !own.empty())
      if (Status written = write_whole_file(stem + ".yaml", own); !written) return written;
    index += index_row(*t, layout == Layout::Package ? folder + "/" + name : name);
    generated.emplace_back(folder + "/" + name + names.input_suffix, t->test);
  }
  if (Status written = write_whole_file(dir + "/tests.tsv", index); !written) return written;
  std::string left = "line\tmanifest\treason\n";
  if (layout != Layout::Package)
    for (const auto& t : left_out)
      left += left_out_row(t.test->line, t.test->text, left_out_reason(t.validity));
  if (layout == Layout::Package) {
    for (const auto* t : written)
      if (!t->test->only.empty())
        left += left_out_row(t->test->line, t->test->text,
                             "its '[...]' choice of programs: every submission runs it in the package");
    std::vector<LeftOut> programs;
    if (Status written = write_package_files(problem, resolved.commands, dir, &programs); !written) return written;
    for (const auto& p : programs) left += left_out_row(p.line, p.text, p.reason);
    if (std::string readme = generators_readme(problem, generated); !readme.empty()) {
      std::error_code ec;
      fs::create_directories(dir + "/generators", ec);
      if (ec) return Diagnostic{"", 0, "cannot make " + dir + "/generators: " + ec.message()};
      if (Status written = write_whole_file(dir + "/generators/README", readme); !written) return written;
    }
  }
  return write_whole_file(dir + "/left_out.tsv", left);
}

// The reason the problem cannot be exported at all; empty when it can.
std::string export_blocker(const Problem& problem, const Resolved& resolved) {
  if (problem.main_program.empty() && !problem.from_package)
    return problem.manifest + ": no 'main' line: name the program whose answers become the " +
           "answer files (main PROGRAM)";
  if (problem.tests.empty()) return problem.manifest + ": no tests to export";
  std::vector<std::string> judges = {problem.main_program, problem.checker.empty() ? "" : problem.checker[0],
                                     problem.validator};
  judges.insert(judges.end(), problem.more_validators.begin(), problem.more_validators.end());
  for (const auto& word : judges) {
    if (word.empty()) continue;
    const Command& c = resolved.commands.at(word);
    if (c.path.empty()) return problem.manifest + ":" + std::to_string(c.line) + ": " + c.error;
  }
  return "";
}

// True when `outer` is `inner` or a folder above it, symlinks resolved.
bool holds(const std::string& outer, const std::string& inner) {
  std::error_code ec;
  fs::path o = fs::weakly_canonical(outer, ec);
  if (ec) return false;
  fs::path i = fs::weakly_canonical(inner, ec);
  if (ec) return false;
  return is_at_or_below(o, i);
}

// Every file the problem's runs read: its manifest and approved outcomes,
// test files, program files and sources, and the programs themselves.
std::vector<std::string> files_in_use(const Problem& problem, const Resolved& resolved) {
  const fs::path dir = problem.dir;
  std::vector<std::string> files = {problem.manifest, (dir / "approved").string()};
  for (const auto& t : problem.tests)
    if (t.kind == SourceKind::File) files.push_back((dir / t.path).string());
  for (const auto& def : problem.defined) files.push_back((dir / def.file).string());
  for (const auto& [word, command] : resolved.commands) {
    if (is_source_word(word)) files.push_back((dir / word).string());
    for (const std::string& path : {command.path, command.script})
      if (!path.empty()) files.push_back(path);
  }
  return files;
}

// DIR without trailing slashes, or "" after a message when it cannot be written.
std::string usable_target(const Problem& problem, const Resolved& resolved,
                          const ExportOptions& options, std::ostream& err) {
  const std::string target = without_trailing_slashes(options.dir);
  if (!ends_in_a_name(target)) {
    err << "crosscheck: cannot export to '" << options.dir
        << "': DIR must end in a name of its own\n";
    return "";
  }
  if (path_exists(target) && !options.force) {
    err << "crosscheck: " << options.dir << " exists (use --force to replace it)\n";
    return "";
  }
  // Replacing DIR must never delete the problem itself or its siblings.
  fs::path problems = fs::path(problem.dir).parent_path();
  for (const std::string& kept : {problem.dir, problems.string()}) {
    if (!kept.empty() && path_exists(target) && holds(target, kept)) {
      err << "crosscheck: cannot export to '" << escape_controls(options.dir) << "': it holds "
          << kept << "\n";
      return "";
    }
  }
  // Nor any file the manifest uses, wherever it lies (`export p p/tests`).
  if (path_exists(target))
    for (const std::string& used : files_in_use(problem, resolved))
      if (path_exists(used) && holds(target, used)) {
        err << "crosscheck: cannot export to '" << escape_controls(options.dir) << "': it holds "
            << escape_controls(used) << ", which the manifest uses\n";
        return "";
      }
  return target;
}

// Names every test that cannot be exported, and why; false when there is none.
bool report_failures(const Problem& problem, const std::vector<ExportedTest>& tests,
                     const std::vector<ExportedTest>& left_out, std::ostream& err) {
  std::size_t failed = 0;
  auto report = [&](const ExportedTest& t, const std::string& which) {
    failed += !t.errors.empty();
    for (const auto& e : t.errors)
      err << "crosscheck: " << problem.manifest << ":" << t.test->line << ": " << which << ": "
          << escape_controls(e) << "\n";
  };
  for (std::size_t i = 0; i < tests.size(); ++i)
    report(tests[i], "test " + file_number(i + 1, tests.size()));
  for (const auto& t : left_out) report(t, "invalid test");
  if (failed)
    err << "crosscheck: nothing exported: " << failed << " of " << tests.size() + left_out.size()
        << " tests failed\n";
  return failed > 0;
}

// Moves the tests marked invalid out of tests, in manifest order.
std::vector<ExportedTest> take_left_out(std::vector<ExportedTest>* tests) {
  std::vector<ExportedTest> kept, left_out;
  for (auto& t : *tests) (t.test->invalid ? left_out : kept).push_back(std::move(t));
  *tests = std::move(kept);
  return left_out;
}

// A manifest without `timelimit` exported as a package: the time limit
// advice of a run of every program (the expectations of every group
// honoured), or why there is none.
struct AdvisedLimit {
  std::optional<double> seconds;
  std::string why_none;
};

AdvisedLimit advised_time_limit(const CommandContext& context, const Problem& problem) {
  Settings quiet = context.settings;
  quiet.progress = nullptr;
  std::vector<Problem> one{problem};
  auto outcomes = run_matrix(one, quiet, context.root);
  if (outcomes.empty()) return {std::nullopt, "the programs did not run"};
  TimeAdvice advice = summarize(outcomes[0]).advice;
  return {advice.suggested, advice.why_none};
}

}  // namespace

int run_export(const CommandContext& context, const Problem& problem, const ExportOptions& options) {
  std::ostream& out = context.out;
  std::ostream& err = context.err;
  if (!problem.errors.empty()) {
    for (const auto& e : problem.errors) err << "crosscheck: " << escape_message(e) << "\n";
    return 2;
  }
  Resolved resolved = resolve(problem, context.settings);
  const auto& programs = problem.programs;
  std::size_t main_index =
      std::find(programs.begin(), programs.end(), problem.main_program) - programs.begin();
  if (std::string why = export_blocker(problem, resolved); !why.empty()) {
    err << "crosscheck: " << why << "\n";
    return 2;
  }
  const std::string target = usable_target(problem, resolved, options, err);
  if (target.empty()) return 2;
  ParentDirs parents(target);
  if (!parents.status()) {
    err << "crosscheck: " << parents.status().diagnostic().message << "\n";
    return 2;
  }
  Staging staging(target);
  if (!staging.ok()) {
    err << "crosscheck: " << staging.error() << "\n";
    return 2;
  }

  std::vector<ExportedTest> tests = make_tests(context, problem, resolved, main_index);
  if (interrupted()) return 2;
  std::vector<ExportedTest> left_out = take_left_out(&tests);
  warn_identical_inputs(tests, err);
  if (report_failures(problem, tests, left_out, err)) return 2;

  // Without a `timelimit`, a package gets the advised limit in problem.yaml.
  Problem exported = problem;
  AdvisedLimit advised;
  if (options.layout == Layout::Package && !problem.from_package && !problem.time_limit) {
    advised = advised_time_limit(context, problem);
    if (interrupted()) return 2;
    exported.time_limit = advised.seconds;
  }
  Status written = write_set(exported, resolved, tests, left_out, options.layout, staging.built());
  if (!written) {
    err << "crosscheck: " << written.diagnostic().message << "\n";
    return 2;
  }
  if (interrupted()) return 2;
  if (Status moved = staging.commit(options.force); !moved) {
    err << "crosscheck: " << moved.diagnostic().message << "\n";
    return 2;
  }
  parents.keep();
  out << "exported " << tests.size() << " tests of " << problem.name << " to " << options.dir
      << " (" << names_of(options.layout).name << ")";
  if (!left_out.empty())
    out << ", " << left_out.size() << " marked invalid "
        << (options.layout == Layout::Package ? "in data/invalid_input" : "left out");
  out << "\n";
  // Which time limit the package has, so that no one guesses.
  if (options.layout == Layout::Package && !problem.from_package) {
    if (problem.time_limit)
      out << "time limit in problem.yaml: " << fmt::format("{}", *problem.time_limit) << " s, the manifest's timelimit\n";
    else if (advised.seconds)
      out << "time limit in problem.yaml: " << fmt::format("{}", *advised.seconds)
          << " s, crosscheck's time limit advice (the manifest has no timelimit)\n";
    else
      out << "no time limit in problem.yaml (the manifest has no timelimit, and there is no advice: "
          << advised.why_none << "): a judge derives one from the accepted submissions\n";
  }
  return 0;
}

}  // namespace crosscheck
