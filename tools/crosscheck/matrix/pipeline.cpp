#include "matrix/pipeline.h"

#include <algorithm>
#include <filesystem>

#include "problem/path_within.h"
#include "problem/test_file.h"
#include "problem/text.h"

namespace crosscheck {
namespace fs = std::filesystem;

namespace {

// True when a file in the run's folder reached the file size limit: a
// process of the run was stopped there (or ignored SIGXFSZ), even when the
// program itself then ended well.
bool file_at_size_limit(const std::string& dir, std::size_t output_limit) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code size_ec;
    if (it->is_regular_file(size_ec) && it->file_size(size_ec) > output_limit && !size_ec) return true;
  }
  return false;
}

// What a run's folder holds: bytes of its files and entries, counted only
// until both caps are passed (a folder of a million files is not walked whole).
struct FolderUse {
  std::uintmax_t bytes = 0, entries = 0;
};
FolderUse folder_use(const std::string& dir, std::uintmax_t byte_cap, std::uintmax_t entry_cap) {
  FolderUse use;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code size_ec;
    ++use.entries;
    if (it->is_regular_file(size_ec)) {
      std::uintmax_t size = it->file_size(size_ec);
      if (!size_ec) use.bytes += size;
    }
    if (use.entries > entry_cap && use.bytes > byte_cap) break;
  }
  return use;
}

// Why a run wrote too much in its folder (beyond what `before` was: a
// test's files copied in); "" when within its write cap. Behind the
// launcher's walls the cap held while it ran; without them this is the
// only bound, measured at the end.
std::string folder_overrun(const std::string& dir, const RunRequest& request, const FolderUse& before) {
  std::uintmax_t byte_cap = request.write_limit, entry_cap = static_cast<std::uintmax_t>(request.write_files);
  FolderUse now = folder_use(dir, byte_cap + before.bytes, entry_cap + before.entries);
  if (now.bytes > before.bytes + byte_cap)
    return "its working folder holds more than " + std::to_string(byte_cap) + " bytes";
  if (now.entries > before.entries + entry_cap)
    return "its working folder holds more than " + std::to_string(entry_cap) + " files";
  return "";
}

std::string absolute_below(const Problem& problem, const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(problem.dir) / path, ec);
  return (ec ? fs::path(problem.dir) / path : p).lexically_normal().string();
}

// The answer a package test's output is judged against: its .ans file.
MainAnswer answer_file_of(const Problem& problem, const TestCase& test) {
  if (test.answer_path.empty()) return {"", "the test has no answer file", ""};
  return {absolute_below(problem, test.answer_path), "", ""};
}

// Copies a package test's NAME.files folder into the run's folder (links
// left out); "" or why not.
std::string copy_test_files(const Problem& problem, const TestCase& test, const std::string& dir) {
  if (test.config.files.empty()) return "";
  std::error_code ec;
  fs::path base = fs::canonical(problem.dir, ec);
  fs::path files = fs::canonical(fs::path(problem.dir) / test.config.files, ec);
  if (ec || !is_strictly_below(base, files)) return test.config.files + " leads out of the package";
  fs::copy(files, dir, fs::copy_options::recursive | fs::copy_options::skip_symlinks, ec);
  if (ec) return "cannot copy " + test.config.files + ": " + ec.message();
  return "";
}

Result<std::string> no_input(std::string why) { return Diagnostic{"", 0, std::move(why)}; }

// True for a build cache's entry name: a SHA-256 in hex.
bool is_cache_key(const std::string& name) {
  return name.size() == 64 && name.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Every path in text that ends in the cache entry of `artefact` (an assert's
// program name, a traceback's folder) replaced by `shown`: the reader knows
// the program, not its build's key.
void show_cache_entry_as(const std::string& artefact, const std::string& shown, std::string* text) {
  const std::string key = std::filesystem::path(artefact).filename().string();
  if (!is_cache_key(key) || shown.empty()) return;
  for (std::size_t at = text->find(key); at != std::string::npos; at = text->find(key, at)) {
    std::size_t start = at;
    while (start > 0 && std::string_view(" \t\n:'\"`(").find((*text)[start - 1]) == std::string_view::npos) --start;
    text->replace(start, at + key.size() - start, shown);
    at = start + shown.size();
  }
}

}  // namespace

std::string main_answer_fault(const Problem& problem, const ProgramRun& run, MainUse use) {
  const std::string who = "main program '" + problem.main_program + "'";
  const RunResult& r = run.result;
  if (use == MainUse::Reference) {
    if (run.skip == Skip::NotSelected) return who + " does not run this test";
    if (!run.ran()) return who + " is unavailable";
    if (!r.ok()) return who + " ended with " + describe_end(r);
  } else {
    if (r.end == End::NotStarted) return who + " could not start: " + r.error;
    if (over_time(r.end)) return who + " went over the time limit";
    if (!r.ok()) {
      auto said = lines(r.err);
      std::string last = said.empty() ? "" : ": " + said.back();
      return who + " ended abnormally (" + describe_end(r) + ")" + last;
    }
  }
  if (std::string missing = strategy_of(problem).missing_answer(run); !missing.empty())
    return who + " " + missing;
  if (use == MainUse::Reference) return "";
  if (run.check && run.check->failed)
    return "the checker failed on the answer of " + who + ": " + run.check->comment;
  if (run.check && !run.check->accepted)
    return "the checker rejects the answer of " + who + ": " + run.check->comment;
  return "";
}

std::size_t TestPipeline::main_index() const {
  auto at = std::find(problem_.programs.begin(), problem_.programs.end(), problem_.main_program);
  return static_cast<std::size_t>(at - problem_.programs.begin());
}

RunResult TestPipeline::run_generator(const Command& generator,
                                      const std::vector<std::string>& args) const {
  RunRequest request = resolved_.request(generator.path, true);
  request.args = generator.args;
  request.args.insert(request.args.end(), args.begin(), args.end());
  request.visible = tool_folders(generator);
  fit_to_language(generator, &request);
  // A folder a run gave back, as every run's: a new one per generator run
  // would be a new mount in the launcher's root each time, and its removal
  // an unmount.
  Result<std::string> folder = root_.take_run_folder();
  if (!folder) {
    RunResult none;
    none.error = "cannot make a working directory";
    return none;
  }
  request.cwd = *folder;
  RunResult r = resolved_.runner->run(request);
  root_.give_back_run_dir(request.cwd);
  return r;
}

Result<std::string> TestPipeline::make_input(const TestCase& test) const {
  // A folder of its own: problems named by path may share a name.
  const Result<std::string> folder = root_.make_folder("input");
  const std::string made =
      !folder ? "" : *folder + "/" + problem_.name + "-" + std::to_string(test.line) + ".in";
  switch (test.kind) {
    case SourceKind::Inline:
      if (Status written = write_whole_file(made, test.bytes); !written)
        return no_input(written.diagnostic().message);
      return made;
    case SourceKind::File: {
      // Checked again here: the file system may have changed since loading.
      std::error_code ec;
      Result<std::string> checked = check_test_file(problem_.dir, test.path);
      if (!checked) return no_input(escape_controls(checked.diagnostic().message));
      const std::string& path = *checked;
      // A package's empty .in is a test without input, as the format allows.
      if (!problem_.from_package && fs::file_size(path, ec) == 0)
        return no_input("test file " + path + " is empty (write an empty test as a 'bytes' line)");
      return path;
    }
    case SourceKind::Generator: {
      const Command& generator = resolved_.commands.at(test.argv[0]);
      if (generator.path.empty())
        return no_input(generator.compile_error ? "generator '" + test.argv[0] +
                                                      "' does not compile (line " +
                                                      std::to_string(generator.line) + ")"
                                                : generator.error);
      RunResult r = run_generator(generator, {test.argv.begin() + 1, test.argv.end()});
      if (!r.ok()) {
        std::string how = r.end == End::NotStarted ? r.error : describe_end(r);
        std::string said = escape_controls(first_nonblank_line(r.err));
        return no_input("generator '" + test.argv[0] + "' failed (" + how + ")" +
                        (said.empty() ? "" : ": " + said));
      }
      if (r.out.empty()) return no_input("generator '" + test.argv[0] + "' wrote no test");
      if (Status written = write_whole_file(made, r.out); !written)
        return no_input(written.diagnostic().message);
      return made;
    }
  }
  return no_input("unknown kind of test");
}

Validity TestPipeline::validate(const std::string& input, const TestCase* test) const {
  if (resolved_.validator.empty()) return {};
  return run_validators(*resolved_.runner, problem_, resolved_.commands, input,
                        resolved_.time_limit, root_, test);
}

bool TestPipeline::main_runs_first(const TestCase* test) const {
  // An interactor judges each conversation alone: main's run gives it nothing.
  return !(test && (test->invalid || problem_.from_package)) && checker_needs_main(problem_) &&
         !problem_.interactive;
}

std::optional<MainAnswer> TestPipeline::reference(const TestCase* test, const std::string& input,
                                                  ProgramRun& main_run, bool run_main) const {
  if (test && test->invalid) return std::nullopt;
  if (test && problem_.from_package) return answer_file_of(problem_, *test);
  if (!main_runs_first(test)) return std::nullopt;
  if (run_main && main_run.skip != Skip::NotSelected) main_run = run_program(main_index(), input);
  if (std::string fault = main_answer_fault(problem_, main_run, MainUse::Reference); !fault.empty())
    return MainAnswer{"", fault, ""};
  Result<std::string> dir = root_.make_folder("answer");
  std::string path = dir ? *dir + "/main.ans" : "";
  std::string own = dir ? *dir : "";
  if (path.empty() || !write_whole_file(path, main_run.answer))
    return MainAnswer{"", "cannot write " + path, own};
  return MainAnswer{path, "", own};
}

void TestPipeline::discard(const MainAnswer& answer) const {
  if (!answer.own_dir.empty()) remove_tree(answer.own_dir);
}

Status TestPipeline::run_output_case(const OutputCase& c) const {
  auto refused = [](std::string why) { return Status(Diagnostic{"", 0, std::move(why)}); };
  // An output no program could have written (past the output cap) is not read.
  auto read = read_file_up_to(absolute_below(problem_, c.output), RunRequest{}.output_limit);
  if (!read) return refused("output " + c.output + " is larger than the output limit (" + read.diagnostic().message + ")");
  if (!*read) return refused("cannot read " + c.output);
  std::string output = std::move(**read);
  MainAnswer answer{absolute_below(problem_, c.answer), "", ""};
  Result<std::string> folder = root_.make_folder("outcase");
  if (!folder) return refused("cannot make a working directory");
  const std::string& dir = *folder;
  if (!resolved_.default_validator && resolved_.checker.empty()) return refused("the output validator is unavailable");
  std::string input = absolute_below(problem_, c.input);
  const auto& own = c.config.output_validator_args;
  CheckVerdict v = judge_.check({problem_, resolved_, input, output, dir, &answer, own ? &*own : nullptr});
  remove_tree(dir);
  std::string who = judge_.who();
  if (v.failed) return refused(who + " failed on " + c.output + ": " + v.comment);
  if (v.accepted == c.must_accept) return Done{};
  return refused(who + (c.must_accept ? " rejects " : " accepts ") + c.output + ", which " +
         (c.must_accept ? "is a valid output" : "is an invalid output") +
         (v.comment.empty() ? "" : ": " + v.comment));
}

ProgramRun TestPipeline::run_program(std::size_t index, const std::string& input,
                                     const MainAnswer* main, bool judge, const TestCase* test) const {
  ProgramRun run;
  run.program = problem_.programs[index];
  const Command& command = resolved_.commands.at(run.program);
  if (resolved_.programs[index].empty()) {
    run.skip = command.compile_error ? Skip::CompileError : Skip::Unavailable;
    return run;
  }
  Result<std::string> folder = root_.take_run_folder();
  if (!folder) {
    run.result.error = "cannot make a working directory";
    return run;
  }
  const std::string& dir = *folder;
  RunRequest request = resolved_.request(resolved_.programs[index]);
  request.args = command.args;
  fit_to_language(command, &request);
  request.cwd = dir;
  FolderUse before;
  if (test) {
    // A package test's `args` and the files of its NAME.files folder.
    request.args.insert(request.args.end(), test->config.args.begin(), test->config.args.end());
    if (std::string why = copy_test_files(problem_, *test, dir); !why.empty()) {
      run.result.error = why;
      root_.give_back_run_dir(dir);
      return run;
    }
    if (!test->config.files.empty() && !is_empty_directory(dir)) before = folder_use(dir, request.write_limit, static_cast<std::uintmax_t>(request.write_files));
  }
  const std::vector<std::string>* own_args =
      test && test->config.output_validator_args ? &*test->config.output_validator_args : nullptr;
  bool main_answered = !main || !main->path.empty();
  if (strategy_.judges_in_run()) {
    // The interactor judges as the program runs; only a checker that runs counts.
    if (resolved_.checker.empty() || !main_answered) {
      run.result.error = resolved_.checker.empty() ? "the interactor is unavailable" : main->missing;
      root_.give_back_run_dir(dir);
      return run;
    }
    strategy_.run_judged(*resolved_.runner, request, {problem_, resolved_, input, run.answer, dir, main, own_args}, run);
    root_.give_back_run_dir(dir);
    return run;
  }
  strategy_.run(*resolved_.runner, request, input, run);
  show_cache_entry_as(command.path, run.program, &run.result.err);
  for (const auto& folder : command.visible) show_cache_entry_as(folder, command.shown, &run.result.err);
  bool judged_end = run.result.end != End::NotStarted && run.result.end != End::Interrupted;
  // Most runs leave their folder empty: looked at once.
  bool left_files = judged_end && !is_empty_directory(dir);
  if (left_files && file_at_size_limit(dir, request.output_limit))
    run.result.end = End::OutputLimit;
  if (left_files && run.result.end != End::OutputLimit) {
    if (std::string why = folder_overrun(dir, request, before); !why.empty()) {
      run.result.end = End::OutputLimit;
      run.result.error = why;
    }
  }
  // Only an answer from a normal end is judged; any other end is the verdict.
  // Without main's answer (main failed, or does not run the test) there is
  // nothing to judge against.
  if (judge && judge_.checks(resolved_, main) && run.result.ok() && main_answered)
    run.check = judge_.check({problem_, resolved_, input, run.answer, dir, main, own_args});
  root_.give_back_run_dir(dir);
  return run;
}

}  // namespace crosscheck
