/*
 * Turns a matrix into its approved form and converts that form to and from text. approved_form
 * builds each cell with outcome_class, format_approved writes the cells in columns before the
 * test's manifest line, and parse_approved reads them back by splitting at blanks. This works
 * because escape_cell keeps a cell one word and leaves a bare '|' to the near-limit mark alone,
 * which bad_cell relies on when it checks each word read.
 */
#include "comparing/approved_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "problem/text.h"
#include "comparing/cell_text.h"

namespace crosscheck {
namespace {

// Padding is for the reader's eye only: the parser splits at blanks, whatever the widths.
constexpr std::size_t kMinColumn = 7;

// Keeps a cell one word: blanks and unprintable bytes as escapes, and no bare
// '|', which only ever starts the near-limit mark.
std::string escape_cell(std::string_view text) {
  // A note "a|b c" becomes "a\x7Cb\sc". The backslash is escaped as well, so that an escape cannot
  // be confused with the same characters in a note.
  std::string out;
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and slip past the range test
    // below.
    auto u = static_cast<unsigned char>(c);
    if (c == ' ') out += "\\s";
    else if (c == '\\') out += "\\\\";
    else if (u <= 0x20 || u >= 0x7f || c == '|') out += fmt::format("\\x{:02X}", u);
    else out += c;
  }
  return out;
}

// Labels as the matrix writes them: group letters ("A", "A~3"), end names
// ("ABRT", "TL", "SIG34"), "exit2", "-" and "n/a". Manifest words never
// look like that: they start in lower case.
bool is_label(std::string_view label) {
  if (label == "-" || label == "n/a") return true;
  // "exit2" is checked as "2"; a bare "exit" leaves nothing and is refused at the end.
  if (label.starts_with("exit")) label.remove_prefix(4);
  else if (label.empty() || label.front() < 'A' || label.front() > 'Z') return false;
  return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '~';
  });
}

// Why a word read from the file is not an outcome class; "" when it is one.
std::string bad_cell(std::string_view cell, std::size_t expected) {
  // One mark is taken off the end; a '|' still left after that is an error. "A:ok|TL" leaves
  // "A:ok", whose label is "A".
  std::string_view base = cell;
  if (base.size() > kNearLimit.size() && base.ends_with(kNearLimit))
    base.remove_suffix(kNearLimit.size());
  std::string quoted = "'" + std::string(cell) + "' is not an outcome";
  if (base.find('|') != std::string_view::npos) return quoted + " ('|' only as '|TL' at the end)";
  // When a line has too few outcomes, a word of its manifest line lands in an outcome column and
  // fails here, so the message tells how many were expected.
  if (!is_label(base.substr(0, base.find(':'))))
    return quoted + fmt::format(" (expected {} outcome{}, then the test's manifest line)",
                                expected, expected == 1 ? "" : "s");
  return "";
}

std::size_t column_width(const std::string& program) {
  return std::max(program.size(), kMinColumn);
}

}  // namespace

// Half the limit is the border, itself excluded: with a limit of 2 s, a run that exits after 1.2 s
// is near and one after 1.0 s is not. A run stopped for time counts whatever its seconds; ends of
// other kinds do not count.
bool near_time_limit(const ProgramRun& run, double time_limit) {
  if (!run.ran()) return false;
  End end = run.result.end;
  if (over_time(end)) return true;
  bool ended_on_its_own = end == End::Exited || end == End::Signaled;
  return ended_on_its_own && run.result.seconds > time_limit / 2;
}

std::string outcome_class(const ProgramRun& run, const std::string& label, const RunStrategy& strategy,
                          double time_limit) {
  std::string note = run_note(run, strategy);
  std::string cell = escape_cell(note.empty() ? label : label + ":" + note);
  // The mark is added after escaping, or its own '|' would be escaped too. "TL" goes without one,
  // since timing_match already pairs it with marked cells.
  if (label != "TL" && near_time_limit(run, time_limit)) cell += kNearLimit;
  return cell;
}

ApprovedFile approved_form(const ProblemOutcome& outcome, const ProblemSummary& summary) {
  ApprovedFile file;
  file.programs = outcome.problem->programs;
  const RunStrategy& strategy = strategy_of(*outcome.problem);
  for (std::size_t t = 0; t < outcome.tests.size(); ++t) {
    const TestOutcome& to = outcome.tests[t];
    ApprovedTest test{to.test->text, {}, 0};
    // A test with an error stays in the list without cells, so positions still agree with the
    // matrix's test numbers.
    if (to.error.empty()) {
      for (std::size_t p = 0; p < to.runs.size(); ++p)
        test.cells.push_back(outcome_class(to.runs[p], summary.groupings[t].labels[p], strategy,
                                           outcome.resolved.time_limit));
    }
    file.tests.push_back(std::move(test));
  }
  return file;
}

std::string format_approved(const ApprovedFile& file, const std::string& problem) {
  std::string out = fmt::format(
      "# Approved outcomes of the crosscheck matrix of {0}. One line per test:\n"
      "# each program's outcome class (group letter or abnormal end; after ':' the\n"
      "# checker verdict or map note; '|TL': near the time limit, TL counts as the\n"
      "# same), then the test's manifest line. `crosscheck run` reports every cell\n"
      "# that differs from this file; after a deliberate change, rewrite it with\n"
      "#   crosscheck approve {0}\n",
      problem);
  out += "programs";
  for (const auto& p : file.programs) out += " " + p;
  out += "\n";
  for (const auto& test : file.tests) {
    // Without outcomes the line could not be read back. The test is left out, and later
    // comparisons with this file report it as added.
    if (test.cells.empty()) continue;
    // The blank after the padding keeps cells apart even when one is wider than its column.
    for (std::size_t p = 0; p < test.cells.size(); ++p)
      out += fmt::format("{:<{}} ", test.cells[p], column_width(file.programs[p]));
    out += test.text + "\n";
  }
  return out;
}

Result<ApprovedFile> parse_approved(std::string_view text, const std::string& where) {
  ApprovedFile file;
  bool have_programs = false;
  auto fail = [&](int line, const std::string& message) { return Diagnostic{where, line, message}; };
  std::vector<std::string> all = lines(text);
  for (std::size_t i = 0; i < all.size(); ++i) {
    int number = static_cast<int>(i) + 1;
    std::string_view line = trim(all[i]);
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string_view> ws = words(line);
    // No test line can be mistaken for this one: it starts with an outcome, and is_label refuses
    // "programs".
    if (ws.front() == "programs") {
      if (have_programs) return fail(number, "a second 'programs' line");
      if (ws.size() < 2) return fail(number, "'programs' names no program");
      std::set<std::string_view> seen;
      for (std::size_t w = 1; w < ws.size(); ++w)
        if (!seen.insert(ws[w]).second)
          return fail(number, "program '" + escape_controls(ws[w]) + "' named twice");
      file.programs.assign(ws.begin() + 1, ws.end());
      file.programs_line = number;
      have_programs = true;
      continue;
    }
    // The number of programs tells where the outcomes end and the manifest line begins, so it must
    // be known first.
    if (!have_programs) return fail(number, "expected 'programs NAME...' before the first test");
    std::size_t n = file.programs.size();
    // At least one word must follow the outcomes: with two programs, "A B" is refused and "A B x"
    // accepted.
    if (ws.size() <= n)
      return fail(number, fmt::format("expected {} outcome{}, then the test's manifest line", n,
                                      n == 1 ? "" : "s"));
    ApprovedTest test;
    test.line = number;
    for (std::size_t p = 0; p < n; ++p) {
      std::string why = bad_cell(ws[p], n);
      if (!why.empty()) return fail(number, why);
      test.cells.emplace_back(ws[p]);
    }
    // Cut from the line itself instead of joined from words, so blanks inside the manifest line
    // survive; compare_approved matches this text exactly. The offset needs `ws` to point into
    // `line`.
    test.text = std::string(line.substr(static_cast<std::size_t>(ws[n].data() - line.data())));
    file.tests.push_back(std::move(test));
  }
  // Reached by an empty file or one with only comments, as a test line before 'programs' has
  // failed already.
  if (!have_programs) return fail(1, "no 'programs' line");
  return file;
}

std::string approved_path(const Problem& problem) { return problem.dir + "/approved"; }

}  // namespace crosscheck
