/*
 * Turns manifest text into a Problem, one line at a time, and finds problems on disk. Each line
 * loses its comment, marks and `[...]` prefix and then goes either to the test reader or to the
 * statement reader; both fill one parser object that carries the current line number, the current
 * group and the errors so far. What depends on names that may come later in the text is checked
 * after the last line, and there the order of the steps matters. A bad line is recorded and
 * reading goes on, so one pass can report several errors; a separate flag says whether the problem
 * can run at all.
 */
#include "problem/manifest.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include "problem/diagnostic.h"
#include "problem/package_reader.h"
#include "problem/problem_folder.h"
#include "problem/program_line.h"
#include "problem/suggest.h"
#include "problem/test_file.h"
#include "problem/text.h"
#include "problem/run_limits.h"
#include "problem/time_limit.h"

namespace crosscheck {
namespace fs = std::filesystem;

// A package's test is named by its file below the problem's folder, since it has no manifest line
// to point at; others read like "problems/a/manifest:12".
std::string test_place(const Problem& problem, const TestCase& test) {
  if (problem.from_package) return (fs::path(problem.dir) / test.path).string();
  return problem.manifest + ":" + std::to_string(test.line);
}

// An empty list means no restriction. That reading holds because a manifest test whose `[...]`
// leaves no program is dropped while parsing instead of being kept with an empty list.
bool Problem::runs(const TestCase& test, const std::string& program) const {
  return test.only.empty() ||
         std::find(test.only.begin(), test.only.end(), program) != test.only.end();
}

namespace {

// Cuts the comment: everything from a '#' that begins a word.
std::string_view strip_manifest_comment(std::string_view line) {
  // The blank before '#' matters: `gen a#b # note` becomes `gen a#b `, with the first '#' kept as
  // part of the word. An escaped `\#` survives for the same reason, as a backslash precedes it.
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '#' && (i == 0 || is_blank(line[i - 1]))) return line.substr(0, i);
  }
  return line;
}

// Splits "keyword rest" after leading blanks.
std::pair<std::string_view, std::string_view> split_keyword(std::string_view line) {
  // Both results are views into the caller's text, so that text must outlive them. `input  a b`
  // gives "input" and "a b"; an empty line gives two empty views.
  line = trim(line);
  std::size_t end = 0;
  while (end < line.size() && !is_blank(line[end])) ++end;
  return {line.substr(0, end), trim(line.substr(end))};
}

// A test's marks, written before or after its '[...]' prefix.
struct Marks {
  bool invalid = false;
  bool sample = false;
};

// Removes leading marks `invalid` and `sample` (words of their own) from
// *text; an error message when one is given twice, or "".
std::string take_marks(std::string_view* text, Marks* marks) {
  // Ends after at most two accepted words, because each mark can be set once and a repeat returns
  // an error. A word that is no mark stays in *text for the caller to read as the keyword.
  while (true) {
    auto [word, rest] = split_keyword(*text);
    bool* mark = word == "invalid" ? &marks->invalid : word == "sample" ? &marks->sample : nullptr;
    if (!mark) return "";
    if (*mark) return "'" + std::string(word) + "' marks the test twice";
    *mark = true;
    *text = rest;
  }
}
// Manifest text quoted in a message, with control and non-ASCII bytes escaped.
std::string shown(std::string_view text) { return escape_controls(text); }

// Keep this list in step with ManifestParser::test, whose last branch takes any keyword it does
// not name as `file`.
bool is_test_keyword(std::string_view word) {
  return word == "input" || word == "bytes" || word == "gen" || word == "file";
}

// State of one parse, used for a single text. While lines are read, line_no is the line at hand;
// the checks that run afterwards set it back to the line they judge, so that error() reports the
// right place.
struct ManifestParser {
  Problem problem;
  std::string where;
  // Stays empty when only text is parsed, without a folder.
  std::string folder;  // the problem's folder, which a relative path in the manifest starts from
  int line_no = 0;
  // 0 means no `main` line yet; line numbers start at 1, so 0 is free for this here and in the
  // other line fields.
  int main_line = 0;  // where 'main' was named, checked once all programs are known
  // Program and kind are joined by a line feed, which neither can contain since the text is cut
  // into lines at line feeds.
  std::unordered_set<std::string> expected;  // what 'expect' lines demanded: program, kind
  // -1 until the first `group` line, which leaves the earlier tests in no group.
  int current_group = -1;  // the group of the tests that follow
  // Kept apart from problem.validator_line, which a `validator PROGRAM in GROUP` line may also
  // set: a plain line after such a line is allowed, a second plain line is not.
  int plain_validator_line = 0;  // the `validator PROGRAM` line
  struct GroupValidatorArgs {
    std::string group;
    std::vector<std::string> args;
    int line = 0;
  };
  std::vector<GroupValidatorArgs> validator_groups;  // `validator PROGRAM in GROUP ARGS...`
  // Runs parallel to problem.tests: entry i is the line number and the `[...]` words of test i,
  // until resolve_selections has used them.
  std::vector<std::pair<int, std::vector<std::string>>> selections;  // per test, raw
  std::unordered_set<std::string> program_names;  // linear duplicate check

  std::vector<Diagnostic> errors;

  // Only records the message; the caller must return by itself, hence the many `return error(...)`
  // in void methods.
  void error(const std::string& message) { errors.push_back({where, line_no, message}); }

  // Cuts the text into words before decoding, so an escaped blank stays inside its word: `a\sb c`
  // gives "a b" and "c". On a bad escape the error is already recorded when nullopt comes back, so
  // callers just return.
  std::optional<std::vector<std::string>> decoded_words(std::string_view rest) {
    std::vector<std::string> out;
    for (auto w : words(rest)) {
      auto decoded = decode_escapes(w);
      if (!decoded) {
        error(decoded.diagnostic().message);
        return std::nullopt;
      }
      out.push_back(*decoded);
    }
    return out;
  }

  // Handles one non-test line. A value is stored after its checks pass, so for the limits a
  // refused line leaves the field as it was. Statements whose failure could change what the
  // verdicts mean also clear problem.usable; the others only add an error.
  void statement(std::string_view keyword, std::string_view rest) {
    if (keyword == "programs") {
      if (rest.empty()) return error("'programs' names no program");
      for (auto w : words(rest)) {
        std::string name(w);
        // The set is shared with `program` lines, so a name clashes across both statements. The
        // line stops at the first repeat: `programs a b a c` adds a and b, and c is not read.
        if (!program_names.insert(name).second)
          return error("program '" + shown(name) + "' named twice");
        // programs and program_lines grow together, so the same index gives a program and its
        // line.
        problem.programs.push_back(name);
        problem.program_lines.push_back(line_no);
      }
    } else if (keyword == "program") {
      auto argv = decoded_words(rest);
      if (!argv) return;
      if (!argv->empty() && program_names.count(argv->front()))
        return error("program '" + shown(argv->front()) + "' named twice");
      // The name enters program_names only once the definition is accepted, so a refused line does
      // not block a later one with the same name.
      Status defined = define_program(*argv, line_no, &problem);
      if (!defined) return error(defined.diagnostic().message);
      program_names.insert(argv->front());
    } else if (keyword == "main") {
      // Only the word count is checked here. Whether the name is a program is left to check_main,
      // since a `programs` line may come later.
      if (words(rest).size() != 1) return error("'main' names one program");
      if (main_line) return error("'main' named twice");
      problem.main_program = std::string(rest);
      main_line = line_no;
    } else if (keyword == "mode") {
      if (rest == "stdin") problem.mode = RunMode::Stdin;
      else if (rest == "map") problem.mode = RunMode::Map;
      else error("mode must be 'stdin' or 'map', not '" + shown(rest) + "'");
    } else if (keyword == "checker") {
      auto argv = decoded_words(rest);
      if (!argv) return;
      if (problem.interactive) {
        problem.usable = false;
        return error("'checker' and 'interactor' both given: the interactor is the checker");
      }
      // A second checker would silently replace the first; which was meant is not known.
      if (problem.checker_line) {
        problem.usable = false;
        return error("'checker' named twice");
      }
      // `default` and `package` are reserved as first words. `checker package judge -x` stores
      // {judge, -x} with the package convention, and `checker package` alone falls to the error
      // for a missing program.
      if (!argv->empty() && argv->front() == "default") return default_checker(*argv);
      if (!argv->empty() && argv->front() == "package") {
        argv->erase(argv->begin());
        problem.checker_convention = ExitConvention::Package;
      }
      if (argv->empty()) return error("'checker' names no program");
      problem.checker = *argv;
      problem.checker_line = line_no;
    } else if (keyword == "interactor") {
      interactor(rest);
    } else if (keyword == "timelimit") {
      auto seconds = parse_time_limit(rest);
      if (!seconds) return error(seconds.diagnostic().message);
      problem.time_limit = *seconds;
    } else if (keyword == "memlimit") {
      auto mib = parse_memory_limit(rest);
      if (!mib) return error(mib.diagnostic().message);
      problem.memory_limit = *mib;
    } else if (keyword == "proclimit") {
      auto count = parse_process_limit(rest);
      if (!count) return error(count.diagnostic().message);
      problem.process_limit = *count;
    } else if (keyword == "writelimit") {
      auto mib = parse_write_limit(rest);
      if (!mib) return error(mib.diagnostic().message);
      problem.write_limit = *mib;
    } else if (keyword == "writefiles") {
      auto count = parse_write_files(rest);
      if (!count) return error(count.diagnostic().message);
      problem.write_files = *count;
    } else if (keyword == "env") {
      auto variable = parse_run_variable(rest);
      if (!variable) return error(variable.diagnostic().message);
      // Compares names, not whole entries, so `env A=1` and `env A=2` clash.
      for (const auto& known : problem.env)
        if (variable_name(known) == variable_name(*variable))
          return error("'env " + shown(variable_name(*variable)) + "' named twice");
      // Tested before the entry is added, so exactly kMostRunVariables entries fit. The message
      // spells the figure out and has to change with the constant.
      if (problem.env.size() == kMostRunVariables) return error("more than 64 'env' lines");
      problem.env.push_back(std::move(*variable));
    } else if (keyword == "stress") {
      stress(rest);
    } else if (keyword == "validator") {
      auto ws = words(rest);
      // The group form needs at least PROGRAM, `in` and GROUP; arguments after them may be
      // missing. `validator v in` has two words and so fails the next test.
      if (ws.size() >= 3 && ws[1] == "in") return group_validator_args(rest);
      if (ws.size() != 1) return error("'validator' names one program");
      if (plain_validator_line) return error("'validator' named twice");
      plain_validator_line = line_no;
      // An earlier group form may already have fixed the program; the plain form may then only
      // repeat it.
      if (!problem.validator.empty() && problem.validator != rest)
        return error("'validator " + shown(rest) + "' names another program than the validator '" +
                     shown(problem.validator) + "'");
      problem.validator = std::string(rest);
      problem.validator_line = line_no;
    } else if (keyword == "expect") {
      expect(rest);
    } else if (keyword == "toolchain") {
      toolchain(rest);
    } else if (keyword == "group") {
      // Takes the groups read so far along with the words. The line number is set afterwards, for
      // check_groups to report at.
      auto g = parse_group(words(rest), problem.groups);
      if (!g) return error(shown(g.diagnostic().message));
      g->line = line_no;
      problem.groups.push_back(std::move(*g));
      // The index stays valid because groups are only appended. When a `group` line is refused,
      // the previous group remains current for the tests that follow.
      current_group = static_cast<int>(problem.groups.size()) - 1;
    } else {
      // A statement not understood may have been meant to change every
      // verdict (a misspelt checker or limit): nothing of the problem runs.
      problem.usable = false;
      error("unknown statement '" + shown(keyword) + "'" +
            did_you_mean(std::string(keyword),
                         {"programs", "program", "main", "mode", "checker", "interactor", "timelimit", "memlimit",
                          "proclimit", "writelimit", "writefiles", "env", "stress", "validator", "expect", "group",
                          "input", "bytes", "gen", "file", "toolchain"}));
    }
  }

  // toolchain NAME PROGRAM: the program that stands for a compiler or
  // interpreter of the language table in this problem. A choice that cannot
  // be made stops the problem: its verdicts would come from another program.
  void toolchain(std::string_view rest) {
    auto argv = decoded_words(rest);
    if (!argv) return;
    // Combined with the old value so that a good line cannot make a problem usable again after an
    // earlier one has stopped it.
    problem.usable = argv->size() == 2 && problem.usable;
    if (argv->size() != 2) return error("'toolchain' takes a compiler or interpreter and its program");
    for (const ToolchainChoice& c : problem.toolchains)
      if (c.name == (*argv)[0]) {
        problem.usable = false;
        return error("'toolchain " + shown(c.name) + "' named twice");
      }
    Result<ToolchainChoice> chosen = choose_toolchain((*argv)[0], (*argv)[1], folder);
    if (!chosen) {
      problem.usable = false;
      return error("toolchain " + shown((*argv)[0]) + ": " + chosen.diagnostic().message);
    }
    chosen->line = line_no;
    problem.toolchains.push_back(std::move(*chosen));
  }

  // validator PROGRAM in GROUP ARGS...: the group's tests are validated with
  // ARGS; PROGRAM is the problem's one validator. Kept until the groups are
  // all known (check_validator_groups).
  void group_validator_args(std::string_view rest) {
    // Called only with three words or more, and decoding keeps one entry per word, so the indexes
    // 0 to 2 below exist.
    auto argv = decoded_words(rest);
    if (!argv) return;
    if (!problem.validator.empty() && problem.validator != (*argv)[0])
      return error("'validator " + shown((*argv)[0]) + " in ...' names another program than the validator '" +
                   shown(problem.validator) + "'");
    if (problem.validator.empty()) {
      problem.validator = (*argv)[0];
      problem.validator_line = line_no;
    }
    // `validator v in big 1 100` is kept as group "big" with the arguments {"1", "100"}.
    validator_groups.push_back({(*argv)[2], {argv->begin() + 3, argv->end()}, line_no});
  }

  // Each `validator ... in GROUP` names a group once; its tests carry the arguments.
  void check_validator_groups() {
    // Gathered only for the spelling suggestion in the error below.
    std::vector<std::string> names;
    for (const auto& g : problem.groups) names.push_back(g.name);
    for (const auto& given : validator_groups) {
      line_no = given.line;
      int g = group_index(problem.groups, given.group);
      if (g < 0) {
        error("'validator ... in " + shown(given.group) + "' names no group" + did_you_mean(given.group, names));
        continue;
      }
      TestGroup& group = problem.groups[static_cast<std::size_t>(g)];
      // The line number, not the argument list, tells whether arguments were given, because an
      // empty list is a legal choice.
      if (group.input_validator_args_line) {
        error("validator arguments for group '" + group.name + "' given twice");
        continue;
      }
      group.input_validator_args = given.args;
      group.input_validator_args_line = given.line;
      // Copied into the tests themselves, so this must run after the tests are read. Samples have
      // group -1 and are not matched, as g is at least 0 here.
      for (TestCase& t : problem.tests)
        if (t.group == g) t.config.input_validator_args = given.args;
    }
  }

  // checker default [ARGS...]: the built-in default output validator with
  // ARGS judges each output against main's answer (its ARGS are checked
  // when the problem is resolved, running/default_output_validator.h).
  void default_checker(std::vector<std::string> argv) {
    // problem.checker stays empty in this case, so code that asks whether there is a checker has
    // to look at this flag too. argv starts with the word `default`, which is not passed on.
    problem.default_output_validator = true;
    problem.default_validator_args.assign(argv.begin() + 1, argv.end());
    problem.checker_line = line_no;
  }

  // interactor SOURCE [ARGS]: the checker talks with each program as it
  // runs, in the package convention (INPUT ANSWER FEEDBACK_DIR/ ARGS, 42/43).
  void interactor(std::string_view rest) {
    auto argv = decoded_words(rest);
    if (!argv) return;
    if (argv->empty()) return error("'interactor' names no program");
    // The default validator needs its own test here because it leaves problem.checker empty.
    if (!problem.checker.empty() || problem.default_output_validator)
      return error("'checker' and 'interactor' both given: the interactor is the checker");
    problem.checker = *argv;
    problem.checker_line = line_no;
    problem.checker_convention = ExitConvention::Package;
    problem.interactive = true;
  }

  // expect NAME VERDICT... | expect NAME in GROUP VERDICT... | expect NAME score N|LO..HI
  void expect(std::string_view rest) {
    auto ws = words(rest);
    if (ws.empty()) return error("'expect' names no program");
    Expectation e;
    e.program = std::string(ws[0]);
    e.line = line_no;
    // `expect p in g ...` has its verdicts from word 3 on, plain `expect p ...` from word 1 on.
    std::size_t first = 1;  // the first verdict word
    std::string kind = "verdicts";
    if (ws.size() > 1 && ws[1] == "score") {
      // A wrong word count passes an empty range, so that it ends in the same message as a
      // malformed one.
      auto range = parse_score_range(ws.size() == 3 ? ws[2] : std::string_view());
      if (!range) return error("'expect NAME score' takes a score N or a range LO..HI of numbers from 0 to 1e9");
      e.set_score(*range);
      kind = "score";
    } else if (ws.size() > 1 && ws[1] == "in") {
      if (ws.size() < 3) return error("'expect NAME in' names no group");
      e.group = std::string(ws[2]);
      first = 3;
      // The "group " prefix keeps a group that is itself called `score` or `verdicts` apart from
      // those two kinds.
      kind = "group " + e.group;
    }
    if (!e.scored) {
      auto verdicts = parse_verdicts(std::vector<std::string_view>(ws.begin() + static_cast<long>(first), ws.end()));
      if (!verdicts) return error(verdicts.diagnostic().message);
      e.verdicts = *verdicts;
    }
    // One program may have a plain line, a score line and one line for each group; only a second
    // line of the same kind is refused. For `expect p in g ...` the key is p, a line feed, then
    // "group g".
    if (!expected.insert(e.program + '\n' + kind).second) {
      std::string what = kind == "verdicts" ? "" : kind == "score" ? " score" : " in '" + shown(e.group) + "'";
      return error("'expect' names '" + shown(e.program) + "'" + what + " twice");
    }
    // Program and group names are still unchecked here; check_expectations looks them up when both
    // lists are complete.
    problem.expectations.push_back(std::move(e));
  }

  void stress(std::string_view rest) {
    auto [kind, args] = split_keyword(rest);
    // `random` takes exactly one name, while `gen` takes a program and any number of arguments.
    // Another form leaves the stress source untouched.
    if (kind == "random" && words(args).size() == 1) {
      problem.stress.kind = StressSource::Kind::Builtin;
      problem.stress.builtin = std::string(args);
    } else if (kind == "gen" && !args.empty()) {
      auto argv = decoded_words(args);
      if (!argv) return;
      problem.stress.kind = StressSource::Kind::External;
      problem.stress.argv = *argv;
      problem.stress_line = line_no;
    } else {
      error("stress must be 'random NAME' or 'gen PROGRAM [ARGS...]'");
    }
  }

  // Builds one test from a line whose marks and prefix are already removed. Every failure returns
  // before the two appends at the end, which keeps selections and problem.tests the same length.
  void test(std::string_view keyword, std::string_view rest, std::string_view text,
            std::vector<std::string> selection, Marks marks) {
    TestCase t;
    t.line = line_no;
    t.text = std::string(text);
    t.invalid = marks.invalid;
    t.sample = marks.sample;
    if (!t.sample) t.group = current_group;  // the examples stay out of every group
    if (keyword == "input" || keyword == "bytes") {
      // Decodes the whole rest as one text, not word by word, so inner blanks are kept. `input
      // 3\n1 2` gives two lines with a line feed after the second; `bytes` with the same text ends
      // at the 2.
      auto decoded = decode_escapes(rest);
      if (!decoded) return error(decoded.diagnostic().message);
      t.kind = SourceKind::Inline;
      t.bytes = *decoded;
      if (keyword == "input") t.bytes += '\n';
    } else if (keyword == "gen") {
      auto argv = decoded_words(rest);
      if (!argv) return;
      if (argv->empty()) return error("'gen' names no generator");
      t.kind = SourceKind::Generator;
      t.argv = *argv;
    } else {
      // The path is taken as written, without decoding escapes, so it cannot contain a blank.
      auto w = words(rest);
      if (w.size() != 1) return error("'file' takes one path");
      t.kind = SourceKind::File;
      t.path = std::string(w[0]);
      // Looks at the path's text only. Whether the file will do is asked in check_test_files,
      // which needs the problem's folder.
      if (auto checked = check_test_file_text(t.path); !checked)
        return error(shown(checked.diagnostic().message));
    }
    selections.emplace_back(line_no, std::move(selection));
    problem.tests.push_back(std::move(t));
  }

  // Order matters: the comment goes first, then the marks, the prefix, and the marks again, and
  // only then is the keyword read. An empty or pure comment line does nothing but still counts in
  // line_no.
  void line(std::string_view raw) {
    std::string_view text = trim(strip_manifest_comment(raw));
    if (text.empty()) return;
    Marks marks;
    if (std::string why = take_marks(&text, &marks); !why.empty()) return error(why);
    // The text was not empty before the marks were taken, so at least one is set here.
    if (text.empty()) return error(std::string("'") + (marks.invalid ? "invalid" : "sample") + "' marks no test");
    std::vector<std::string> selection;
    bool selected = false;
    if (text.front() == '[') {
      std::size_t close = text.find(']');
      if (close == std::string_view::npos) return error("'[' without ']'");
      // For `[p q] input 3` the bracket closes at index 4, so the three characters from index 1
      // are taken: "p q".
      for (auto w : words(text.substr(1, close - 1))) selection.emplace_back(w);
      if (selection.empty()) return error("empty program list '[]'");
      text = trim(text.substr(close + 1));
      selected = true;
      // Passes the same Marks as before the prefix, so `invalid [p] invalid input 0` is caught as
      // a repeat.
      if (std::string why = take_marks(&text, &marks); !why.empty()) return error(why);
    }
    auto [keyword, rest] = split_keyword(text);
    if (is_test_keyword(keyword)) {
      // Tested here because the two marks may stand on different sides of the prefix.
      if (marks.invalid && marks.sample) return error("a 'sample' test cannot be 'invalid'");
      return test(keyword, rest, text, std::move(selection), marks);
    }
    if (selected) return error("only a test line can name programs in '[...]'");
    if (marks.invalid || marks.sample)
      return error(std::string("only a test line can be marked '") + (marks.invalid ? "invalid" : "sample") + "'");
    statement(keyword, rest);
  }

  // Turns each test's raw [..] list into the programs that run it.
  void resolve_selections() {
    // Waits for the end of the text because `programs` lines may follow the tests. A test with a
    // refused list is dropped, so afterwards indexes of problem.tests no longer match those of
    // selections.
    std::vector<TestCase> kept;
    for (std::size_t i = 0; i < problem.tests.size(); ++i) {
      auto& [line, raw] = selections[i];
      line_no = line;
      TestCase& t = problem.tests[i];
      if (select(raw, &t.only)) kept.push_back(std::move(t));
    }
    problem.tests = std::move(kept);
  }

  // Expectations name programs of the problem; main is always expected
  // accepted. A name that is not there leaves the problem unrun: its
  // expectations would judge nothing.
  void check_expectations() {
    // A missing program stops the problem. A wrong group, a score without scoring groups, or other
    // verdicts for main are only reported.
    for (const Expectation& e : problem.expectations) {
      line_no = e.line;
      if (std::find(problem.programs.begin(), problem.programs.end(), e.program) == problem.programs.end()) {
        error("'expect' names '" + shown(e.program) + "', which is not among the programs" +
              did_you_mean(e.program, problem.programs));
        problem.usable = false;
      }
      else if (e.program == problem.main_program && !e.scored && e.verdicts != kAccepted)
        error("main program '" + e.program + "' is always expected accepted");
      std::vector<std::string> names;
      for (const auto& g : problem.groups) names.push_back(g.name);
      if (!e.group.empty() && group_index(problem.groups, e.group) < 0)
        error("'expect' names group '" + shown(e.group) + "', which is not a group" + did_you_mean(e.group, names));
      if (e.scored && !has_scores(problem.groups))
        error("'expect " + shown(e.program) + " score' needs a group worth points ('group NAME score N')");
    }
  }

  // A required group must be a group and come before the one requiring it.
  void check_groups() {
    for (std::size_t g = 0; g < problem.groups.size(); ++g) {
      line_no = problem.groups[g].line;
      if (auto required = check_required(problem.groups, g); !required)
        error(shown(required.diagnostic().message));
    }
  }

  // The default output validator judges against main's answer.
  void check_default_checker() {
    // Only asks whether a `main` line was accepted; whether it names a known program is
    // check_main's concern.
    if (!problem.default_output_validator || main_line) return;
    line_no = problem.checker_line;
    error("'checker default' needs a 'main' program, whose answers it judges against");
    problem.usable = false;
  }

  void check_main() {
    // With no programs at all, parse() adds its own error, so a second one about main is spared.
    if (!main_line || problem.programs.empty()) return;
    const auto& all = problem.programs;
    if (std::find(all.begin(), all.end(), problem.main_program) != all.end()) return;
    line_no = main_line;
    error("main program '" + shown(problem.main_program) + "' is not among the programs" +
          did_you_mean(problem.main_program, all));
    problem.usable = false;  // the checker and the expectations need main
  }

  // Fills *only from the raw `[...]` words, or reports an error and returns false. The first word
  // decides the sense: a leading '-' means programs to leave out, and the other words must agree.
  // No words means no restriction, and *only stays empty.
  bool select(const std::vector<std::string>& raw, std::vector<std::string>* only) {
    if (raw.empty()) return true;
    bool excluding = raw.front().starts_with('-');
    std::vector<std::string> named;
    for (const auto& w : raw) {
      if (w.starts_with('-') != excluding) {
        error("'[...]' mixes programs to run and programs to leave out");
        return false;
      }
      std::string name = excluding ? w.substr(1) : w;
      if (std::find(problem.programs.begin(), problem.programs.end(), name) ==
          problem.programs.end()) {
        error("'[...]' names '" + shown(name) + "', which is not among the programs" +
              did_you_mean(name, problem.programs));
        return false;
      }
      named.push_back(name);
    }
    // Walks the problem's programs instead of the written list, so the result is in their order
    // and a name written twice counts once. With programs p, q and r, `[r p]` gives p, r and
    // `[-p]` gives q, r.
    for (const auto& p : problem.programs) {
      bool listed = std::find(named.begin(), named.end(), p) != named.end();
      if (listed != excluding) only->push_back(p);
    }
    // Must be an error, since Problem::runs reads an empty list as all programs: `[-p]` with p as
    // the only program would otherwise run p.
    if (only->empty()) {
      error("'[...]' leaves no program to run the test");
      return false;
    }
    return true;
  }
};

// Every `file` test against the file system (see test_file.h): one that
// fails is a manifest error at its line and leaves the test set.
void check_test_files(const std::string& dir, ManifestParser& p) {
  // Must come after resolve_selections, which pairs tests with their selections by index; erasing
  // a test earlier would shift the pairs.
  std::erase_if(p.problem.tests, [&](const TestCase& t) {
    if (t.kind != SourceKind::File) return false;
    Result<std::string> checked = check_test_file(dir, t.path);
    // Added directly with the test's own line, because error() would use line_no, which the
    // earlier checks have moved.
    if (!checked) p.errors.push_back({p.where, t.line, escape_controls(checked.diagnostic().message)});
    return !checked;
  });
}

// The manifest's problem; with `dir`, its file tests are checked there too.
Problem parse(std::string_view text, const std::string& where, const std::string* dir) {
  ManifestParser p;
  p.where = where;
  if (dir) p.folder = *dir;
  // Errors are kept with their line numbers, so that they can be listed in
  // line order after the selections, checked last, have added theirs.
  std::size_t start = 0;
  // A last line without a line feed is read too, and a line feed at the very end starts no further
  // line.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // Raised before the line is read, so the first line is 1.
    ++p.line_no;
    p.line(text.substr(start, end - start));
    start = end + 1;
  }
  leave_tools_out_of_the_matrix(&p.problem);
  p.resolve_selections();
  p.check_main();
  p.check_default_checker();
  p.check_validator_groups();
  p.check_expectations();
  p.check_groups();
  if (dir) check_test_files(*dir, p);
  std::stable_sort(p.errors.begin(), p.errors.end(),
                   [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
  for (const auto& e : p.errors) p.problem.errors.push_back(diagnostic_text(e));
  if (p.problem.programs.empty()) {
    // Added after the sorting because it belongs to no line; it stands last.
    p.problem.errors.push_back(where + ": names no programs (add a 'programs' line)");
    p.problem.usable = false;
  }
  // The move is needed: returning a member of a local object would otherwise copy the whole
  // problem.
  return std::move(p.problem);
}

}  // namespace

// Touches no file tests, as there is no folder to look in. name, dir and manifest stay empty, so a
// caller that wants test_place to name the manifest has to fill them in.
Problem parse_manifest(std::string_view text, const std::string& where) {
  return parse(text, where, nullptr);
}

Problem load_problem(const std::string& problems_dir, const std::string& name) {
  ProblemFolder folder = locate_problem(problems_dir, name);
  fs::path dir = folder.dir;
  fs::path manifest = dir / "manifest";
  // Binary mode hands the bytes to the parser without line end translation on any platform.
  std::ifstream in(manifest, std::ios::binary);
  // A package is tried only when the manifest cannot be opened, so a folder holding both is read
  // by its manifest.
  if (!folder.name.empty() && !in && holds_package(dir.string())) return load_package(dir.string(), folder.name);
  if (folder.name.empty() || !in) {
    Problem p;
    // Falls back to the name as asked for, so the unusable problem can still be told apart in a
    // report.
    p.name = folder.name.empty() ? name : folder.name;
    p.dir = dir.string();
    p.manifest = manifest.string();
    p.usable = false;
    p.errors.push_back("unknown problem '" + name + "': no manifest at " + manifest.string());
    return p;
  }
  std::ostringstream content;
  content << in.rdbuf();
  const std::string folder_path = dir.string();
  // parse() makes a fresh Problem, so the name and paths are set after it returns.
  Problem p = parse(content.str(), manifest.string(), &folder_path);
  p.name = folder.name;
  p.dir = folder_path;
  p.manifest = manifest.string();
  return p;
}

std::vector<std::string> list_problems(const std::string& problems_dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a directory that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(problems_dir, ec)) {
    if (entry.is_directory(ec) &&
        (fs::exists(entry.path() / "manifest", ec) || holds_package(entry.path().string())))
      names.push_back(entry.path().filename().string());
  }
  // The file system lists entries in no fixed order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace crosscheck
