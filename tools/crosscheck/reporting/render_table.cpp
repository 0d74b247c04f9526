/*
 * Prints the cross-check of one problem as text for a terminal. render_table writes the heading,
 * the matrix, the program summary, expectations with the advice, the separating tests, approval
 * changes and errors, in that order; render_rows writes the matrix alone. Cell widths are measured
 * over all tests before the first row goes out, and padding is worked out from uncoloured text,
 * because colour codes take bytes but no columns. Outcome and summary must belong together, since
 * both are read at the same positions.
 */
#include "reporting/render_table.h"

#include <fmt/color.h>
#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "matrix/run_store.h"
#include "matrix/judge.h"
#include "problem/test_group.h"
#include "problem/text.h"

namespace crosscheck {

namespace {

// Wraps text in colour codes or, when off, returns it unchanged, so callers need not ask which
// applies. Padding has to be done before: the codes count in a string's size, so a coloured text
// padded afterwards would come out too short on screen.
class Painter {
 public:
  explicit Painter(bool on) : on_(on) {}

  // text chooses the colour and padded is what gets printed. A dash is faint, a group label takes
  // its colour from the first letter, and other labels are red. The five colours repeat: C gives
  // 2, magenta, and F gives 5 % 5 = 0, green like A.
  std::string label(const std::string& text, const std::string& padded) const {
    if (!on_ || text.empty()) return padded;
    if (text == "-") return dim(padded);
    if (group_letters(text) > 0) {
      static const fmt::terminal_color palette[] = {
          fmt::terminal_color::green, fmt::terminal_color::yellow,
          fmt::terminal_color::magenta, fmt::terminal_color::cyan, fmt::terminal_color::blue};
      return fmt::format(fmt::fg(palette[(text[0] - 'A') % 5]) | fmt::emphasis::bold, "{}", padded);
    }
    return fmt::format(fmt::fg(fmt::terminal_color::red) | fmt::emphasis::bold, "{}", padded);
  }
  std::string bad(const std::string& padded) const {
    return on_ ? fmt::format(fmt::fg(fmt::terminal_color::red), "{}", padded) : padded;
  }
  std::string dim(const std::string& padded) const {
    return on_ ? fmt::format(fmt::emphasis::faint, "{}", padded) : padded;
  }
  std::string bold(const std::string& padded) const {
    return on_ ? fmt::format(fmt::emphasis::bold, "{}", padded) : padded;
  }

 private:
  bool on_;
};

// Widths of the parts of one program's cell, with a blank between parts. note stays 0 when no run
// has a note, and then that part and its blank are dropped.
struct Widths {
  std::size_t label = 1, note = 0, time = 1, mem = 1;
  // With label 2, note 2, time 5 and mem 6 a cell takes 2 + 3 + 1 + 5 + 1 + 6 = 18 columns;
  // without notes it takes 15.
  std::size_t cell() const { return label + (note ? note + 1 : 0) + 1 + time + 1 + mem; }
};

// One set of widths serves all programs, so the cells look alike in every column. Labels and notes
// count for each run, time and memory only for those that ran.
Widths measure(const ProblemOutcome& o, const ProblemSummary& s) {
  Widths w;
  const RunStrategy& strategy = strategy_of(*o.problem);
  // The room is added to every label as soon as one cell changed. matrix takes the star off
  // w.label in unsigned arithmetic, which would wrap round if the widest label left no room for
  // it.
  std::size_t mark = s.approval && !s.approval->changed.empty() ? 1 : 0;  // room for '*'
  for (std::size_t t = 0; t < o.tests.size(); ++t) {
    for (std::size_t p = 0; p < o.tests[t].runs.size(); ++p) {
      const ProgramRun& r = o.tests[t].runs[p];
      w.label = std::max(w.label, s.groupings[t].labels[p].size() + mark);
      w.note = std::max(w.note, run_note(r, strategy).size());
      if (!r.ran()) continue;
      w.time = std::max(w.time, format_seconds(r.result.seconds).size());
      w.mem = std::max(w.mem, format_kb(r.result.max_rss_kb).size());
    }
  }
  return w;
}

// Fills up to the width and does not cut: a longer text comes out whole and pushes the rest of its
// line to the right.
std::string pad(const std::string& s, std::size_t width, bool right = false) {
  return right ? fmt::format("{:>{}}", s, width) : fmt::format("{:<{}}", s, width);
}

// A test's manifest line in pieces of the test column's width, broken at
// blanks only, so that no number or word is cut (a word longer than the
// column alone is, into pieces of the width): the whole line, so a
// generator's seed and size at its end are never lost. A very long line (a
// large inline test) keeps its first pieces and its last, with "..." between.
std::vector<std::string> wrap_test_line(const std::string& text, std::size_t width) {
  constexpr std::size_t kMostPieces = 16;
  // The floor of 8 also keeps the width from being 0, with which the loop that cuts long words
  // would never end.
  width = std::max<std::size_t>(width, 8);
  std::vector<std::string> all;
  std::string piece;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(i, end - i);
    // Blanks stay attached to the word before them, so several in a row survive inside a piece;
    // where the line is broken they are dropped.
    std::size_t blanks = text.find_first_not_of(' ', end);
    if (blanks == std::string::npos) blanks = text.size();
    std::string gap = text.substr(end, blanks - end);  // the blanks after the word
    i = blanks;
    // With width 8, "gen 12 345" first builds "gen 12 ", 7 bytes. Adding "345" would make 10, so
    // "gen 12" is stored without its blank and "345" starts the next piece.
    if (!piece.empty() && piece.size() + word.size() > width) {
      while (!piece.empty() && piece.back() == ' ') piece.pop_back();
      all.push_back(piece);
      piece.clear();
    }
    // A word of 20 bytes at width 8 gives two pieces of 8, and the remaining 4 start the next
    // piece, where further words may join them.
    while (piece.empty() && word.size() > width) {  // alone, it cannot fit
      all.push_back(word.substr(0, width));
      word.erase(0, width);
    }
    piece += word + gap;
  }
  while (!piece.empty() && piece.back() == ' ' && piece.size() > width) piece.pop_back();
  // An empty text still gives one empty piece, so the result has at least one element and matrix
  // can take front() unchecked.
  if (!piece.empty() || all.empty()) all.push_back(piece);
  if (all.size() <= kMostPieces) return all;
  // The first 14 pieces, the dots and the last piece make 16 again.
  std::vector<std::string> pieces(all.begin(), all.begin() + kMostPieces - 2);
  pieces.push_back("...");
  pieces.push_back(all.back());
  return pieces;
}

// Prints the header line and then a row per test. numbered_from is how many numbers to pass over:
// with 20, the first row is 21. A test without an error must have one run per program in the
// manifest's order, since run p is printed under the name of program p.
void matrix(std::ostream& out, const ProblemOutcome& o, const ProblemSummary& s,
            const TableStyle& style, const Painter& paint, std::size_t numbered_from = 0) {
  const auto& programs = o.problem->programs;
  Widths w = measure(o, s);
  std::vector<std::size_t> col;
  std::vector<std::string> names;  // manifest text, escaped for the terminal
  for (const auto& p : programs) names.push_back(escape_controls(p));
  // Escaping can lengthen a name, so the width is taken from the escaped form. A column fits the
  // name or the widest cell, whichever is longer.
  for (const auto& n : names) col.push_back(std::max(n.size(), w.cell()));
  // The digits of the last number plus one blank: tests 1 to 12 give 2 + 1 = 3.
  std::size_t num_width = std::to_string(numbered_from + o.tests.size()).size() + 1;
  const RunStrategy& strategy = strategy_of(*o.problem);

  std::string head = pad("#", num_width, true) + "  " + pad("test", style.test_width);
  // The validator's verdict on the input, when the problem has one.
  const bool validity = shows_validity(*o.problem);
  const std::size_t validity_width = 8;  // "invalid!"
  if (validity) head += "  " + pad("input", validity_width);
  for (std::size_t p = 0; p < programs.size(); ++p) head += "  " + pad(names[p], col[p]);
  while (!head.empty() && head.back() == ' ') head.pop_back();
  out << paint.bold(head) << "\n";

  // The group whose heading was printed last. A test without a group has a negative index and
  // leaves this as it is, so tests of the same group after it get no second heading.
  int shown_group = -1;
  for (std::size_t t = 0; t < o.tests.size(); ++t) {
    const TestOutcome& to = o.tests[t];
    if (to.test->group >= 0 && to.test->group != shown_group) {
      shown_group = to.test->group;
      out << std::string(num_width + 2, ' ') << paint.bold(escape_controls(group_heading(o.problem->groups[static_cast<std::size_t>(shown_group)]))) << "\n";
    }
    // A sample is marked as the manifest marks it.
    const auto pieces = wrap_test_line((to.test->sample ? "sample " : "") + escape_controls(to.test->text),
                                       style.test_width);
    std::string row = pad(std::to_string(numbered_from + t + 1), num_width, true) + "  " +
                      pad(pieces.front(), style.test_width);
    // The rest of a long manifest line, under the test column.
    auto rest = [&] {
      // Starts at 1 because piece 0 is already in the row itself.
      for (std::size_t i = 1; i < pieces.size(); ++i)
        out << std::string(num_width + 2, ' ') << pieces[i] << "\n";
    };
    // This has to come before the runs are read, as a failed test need not have any. rest() is
    // still called, so the manifest line is shown whole.
    if (!to.error.empty()) {
      out << row << "  " << paint.bad("error: " + escape_controls(to.error)) << "\n";
      rest();
      continue;
    }
    if (validity) {
      std::string label = validity_label(*to.test, to.validity);
      bool wrong = label.ends_with('!') || label == "FAIL";
      row += "  " + (wrong ? paint.bad(pad(label, validity_width)) : pad(label, validity_width));
    }
    for (std::size_t p = 0; p < programs.size(); ++p) {
      const ProgramRun& r = to.runs[p];
      const std::string& label = s.groupings[t].labels[p];
      // A '*' marks a cell that differs from its approved outcome.
      bool moved = s.approval && s.approval->cell_changed(static_cast<int>(t) + 1, r.program);
      // The star follows the label directly and the blanks come last, outside the colour codes:
      // label A with a star in a width of 3 gives "A*" and 3 - 1 - 1 = 1 blank.
      std::string cell = paint.label(label, label) + (moved ? paint.bad("*") : "") +
                         std::string(w.label - label.size() - (moved ? 1 : 0), ' ');
      if (w.note) {
        std::string note = run_note(r, strategy);
        bool rejected = note == "WA" || note == "PE" || note == "FAIL";
        cell += " " + (rejected ? paint.bad(pad(note, w.note)) : pad(note, w.note));
      }
      // Counts the columns the cell takes on screen; cell.size() would include the colour codes.
      std::size_t used = w.label + (w.note ? w.note + 1 : 0);
      // A run that ended as NotStarted gets no time or memory, even when ran() holds; the padding
      // below fills the space.
      if (r.ran() && r.result.end != End::NotStarted) {
        cell += " " + pad(format_seconds(r.result.seconds), w.time, true) + " " +
                pad(format_kb(r.result.max_rss_kb), w.mem, true);
        used += 2 + w.time + w.mem;
      }
      // The min keeps the unsigned difference from wrapping if a cell is wider than its column. In
      // a column of 18, a cell with only label 2 and note 2 uses 5, so 13 blanks follow.
      row += "  " + cell + std::string(col[p] - std::min(col[p], used), ' ');
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out << row << "\n";
    rest();
  }
}

// Lists at most eight numbers. The dots appear only when there is a ninth, so eight tests are
// shown in full.
std::string numbers(const std::vector<int>& tests) {
  std::string s;
  std::size_t shown = 0;
  for (int t : tests) {
    if (shown == 8) return s + " ...";
    s += (s.empty() ? "#" : " #") + std::to_string(t);
    ++shown;
  }
  return s;
}

// The compiler or interpreter of each program built from a source, one line
// per distinct toolchain in the order the programs first use it, with the
// programs that use it: the table stays as wide as it was.
void toolchains_block(std::ostream& out, const ProblemOutcome& o) {
  // A vector searched from the front keeps the order of first use; a map would sort the toolchains
  // by their text.
  std::vector<std::pair<std::string, std::string>> used;  // (toolchain, its programs)
  const auto& programs = o.problem->programs;  // names, as the JSON keys them
  for (std::size_t i = 0; i < o.resolved.toolchains.size() && i < programs.size(); ++i) {
    const std::string& toolchain = o.resolved.toolchains[i];
    if (toolchain.empty()) continue;
    auto found = std::find_if(used.begin(), used.end(), [&](const auto& u) { return u.first == toolchain; });
    if (found == used.end()) used.emplace_back(toolchain, escape_controls(programs[i]));
    else found->second += ", " + escape_controls(programs[i]);
  }
  if (used.empty()) return;
  out << "toolchains:\n";
  for (const auto& [toolchain, names] : used) out << "  " << escape_controls(toolchain) << ": " << names << "\n";
}

// Prints a line of figures per program, with indented lines below it for verdicts, abnormal ends,
// rejections and group scores where there are any. If there are scores, their programs must stand
// in the same order as s.programs, because both are read at position p.
void program_summary(std::ostream& out, const ProblemOutcome& o, const ProblemSummary& s,
                     const Painter& paint) {
  // The heading "program" has 7 letters, the least this column needs.
  std::size_t name_width = 7;
  for (const auto& ps : s.programs) name_width = std::max(name_width, escape_controls(ps.program).size());
  // Agreement is by verdict wherever every answer has a verdict of its own.
  const char* agrees = judge_of(*o.problem).checks_answers() ? "agrees with (same verdict/both ran)"
                                                             : "agrees with (exact[+ up to white space~]/both ran)";
  // With scores, a score column after "ran": the program's total.
  std::size_t score_width = 0;
  // Without scores the width stays 0, which leaves the column out of the heading and the lines;
  // otherwise it is at least 5, the length of "score".
  if (s.scores)
    for (const auto& sc : s.scores->programs) score_width = std::max({score_width, std::size_t{5}, score_text(sc.total).size()});
  std::string score_head = score_width ? pad("score", score_width, true) + "  " : "";
  out << paint.bold(pad("program", name_width) + "  ran  " + score_head + "worst time    worst memory  " + agrees) << "\n";
  for (std::size_t p = 0; p < s.programs.size(); ++p) {
    const ProgramSummary& ps = s.programs[p];
    std::string line = pad(escape_controls(ps.program), name_width) + "  " + pad(std::to_string(ps.tests_run), 3, true) + "  ";
    if (score_width) line += pad(score_text(s.scores->programs[p].total), score_width, true) + "  ";
    // Test numbers start at 1, so 0 means that no test holds a worst value, and a dash is printed.
    std::string time = ps.worst_seconds_test ? format_seconds(ps.worst_seconds) + " (#" + std::to_string(ps.worst_seconds_test) + ")" : "-";
    std::string mem = ps.worst_rss_test ? format_kb(ps.worst_rss_kb) + " (#" + std::to_string(ps.worst_rss_test) + ")" : "-";
    line += pad(time, 12) + "  " + pad(mem, 12) + "  ";
    std::string agree;
    // An agreement of 28 exact, 2 up to white space and 31 where both ran is printed as "28+2~/31"
    // after the other program's name; with none up to white space it is "28/31".
    for (const auto& a : ps.agreement) {
      if (!agree.empty()) agree += "  ";
      agree += escape_controls(a.other) + " " + std::to_string(a.exact);
      if (a.loose) agree += "+" + std::to_string(a.loose) + "~";
      agree += "/" + std::to_string(a.both_ran);
    }
    if (ps.agreement.empty()) agree = no_agreement_text(s.programs.size());
    out << line << agree << "\n";
    if (std::string counts = verdict_counts_text(ps); !counts.empty()) out << "    verdicts: " << counts << "\n";
    // Abnormal ends, grouped by how the runs ended.
    std::map<std::string, std::vector<int>> ends;
    // Tests that ended the same way share one line, and the map puts these lines in the order of
    // their text.
    for (const auto& [test, how] : ps.abnormal) ends[how].push_back(test);
    for (const auto& [how, tests] : ends)
      out << "    " << paint.bad(how) << " on " << tests.size() << " test" << (tests.size() > 1 ? "s" : "") << ": " << numbers(tests) << "\n";
    if (!ps.rejected.empty())
      out << "    " << paint.bad("rejected by the checker") << " on " << ps.rejected.size() << " test"
          << (ps.rejected.size() > 1 ? "s" : "") << ": " << numbers(ps.rejected) << "\n";
    if (s.scores)
      out << "    score " << score_text(s.scores->programs[p].total) << "/" << score_text(s.scores->worth)
          << ": " << escape_controls(group_scores_text(s.scores->programs[p])) << "\n";
  }
  for (const auto& a : s.set_aside)
    out << paint.bad("set aside:") << " " << escape_controls(a.program) << ": " << escape_controls(a.why) << "\n";
  toolchains_block(out, o);
}

// Gives the last line that holds more than white space, trimmed, or an empty text. Python, for
// one, names the exception at the end of its traceback.
std::string last_line(const std::string& text) {
  auto all = lines(text);
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (!trim(*it).empty()) return std::string(trim(*it));
  return "";
}

}  // namespace

// Tells in one text how a run came out. A run that is not ok begins with its end, followed by
// whatever exists of error, last stderr line, output and conversation. An ok run has the
// strategy's description, then the checker's comment or, if that is empty, "ok" or "rejected".
std::string describe_answer(const ProgramRun& r, const RunStrategy& strategy) {
  if (!r.result.ok()) {
    std::string text = describe_end(r.result);
    // Returns at once, since a program that was not started has no stderr or output to quote.
    if (r.result.end == End::NotStarted) return text + ": " + r.result.error;
    if (!r.result.error.empty()) text += " (" + r.result.error + ")";
    std::string said = last_line(r.result.err);
    if (!said.empty()) text += "; stderr \"" + show_bytes(said, 70) + "\"";
    if (!r.answer.empty()) text += "; output \"" + show_bytes(r.answer, 50) + "\"";
    if (std::string talk = strategy.conversation(r); !talk.empty()) text += "; " + talk;
    return text;
  }
  std::string text = strategy.describe(r);
  if (r.check) text += "; checker: " + (r.check->comment.empty() ? std::string(r.check->accepted ? "ok" : "rejected") : r.check->comment);
  if (std::string talk = strategy.conversation(r); !talk.empty()) text += "; " + talk;
  return text;
}

// Makes a box per distinct content rather than per exact class: classes are merged when their
// first runs give the same key. The other members of a class are not looked at, and the boxes keep
// the order of the classes. A box stores the pointer cls.first, so the run behind it must outlive
// the result.
std::vector<AnswerBox> distinct_answers(const std::vector<ProgramRun>& runs, const Grouping& g,
                                        const RunStrategy& strategy, const std::string& separator) {
  std::vector<AnswerBox> boxes;
  std::vector<std::string> keys;
  for (int c = 0; c < g.exact_classes; ++c) {
    const ExactClass cls = exact_class(runs, g, c, separator);
    if (!cls.first) continue;
    const ProgramRun& r = *cls.first;
    // The full answer is part of the key because a description may quote only its beginning, and
    // two long answers with the same start must stay apart. stderr counts only for failed runs, so
    // programs with equal answers may differ in it. The zero bytes mark where one part ends.
    std::string key = describe_answer(r, strategy) + '\0' + r.answer + '\0' + (r.result.ok() ? "" : r.result.err);
    // keys and boxes grow together, so a position found in one is valid in the other.
    auto at = std::find(keys.begin(), keys.end(), key);
    if (at == keys.end()) {
      keys.push_back(key);
      boxes.push_back({cls.label, cls.members, cls.first});
      continue;
    }
    AnswerBox& box = boxes[static_cast<std::size_t>(at - keys.begin())];
    // Classes A and B in one box give "A/B". A label equal to the whole text or to the one added
    // last is not repeated.
    if (box.labels != cls.label && !box.labels.ends_with("/" + cls.label)) box.labels += "/" + cls.label;
    box.members += separator + cls.members;
  }
  return boxes;
}

namespace {

void separating(std::ostream& out, const ProblemOutcome& o, const ProblemSummary& s,
                const TableStyle& style, const Painter& paint) {
  if (s.separating.empty()) {
    out << "separating tests: none\n";
    return;
  }
  out << paint.bold("separating tests:") << "\n";
  const RunStrategy& strategy = strategy_of(*o.problem);
  for (int number : s.separating) {
    // s.separating holds test numbers, which count from 1, while tests and groupings are read from
    // 0: number 5 is at position 4.
    const TestOutcome& to = o.tests[number - 1];
    const Grouping& g = s.groupings[number - 1];
    std::string head = "  #" + std::to_string(number) + " " + shorten(escape_controls(to.test->text), style.test_width + 20);
    // Quoted side by side, such answers would be hard to tell apart, so the programs are listed by
    // exact class instead: "a, b | c" puts a and b in one class and c in another.
    if (g.white_space_only()) {
      std::string groups;
      for (int c = 0; c < g.exact_classes; ++c) {
        std::string members;
        for (std::size_t p = 0; p < to.runs.size(); ++p)
          if (g.exact[p] == c) members += (members.empty() ? "" : ", ") + escape_controls(to.runs[p].program);
        groups += (groups.empty() ? "" : " | ") + members;
      }
      out << head << ": white space only: " << groups << "\n";
      continue;
    }
    out << head << "\n";
    for (const AnswerBox& box : distinct_answers(to.runs, g, strategy, " "))
      out << "      " << paint.label(box.labels, pad(box.labels, 4)) << " " << escape_controls(box.members) << ": "
          << describe_answer(*box.first, strategy) << "\n";
  }
}

// Expectations not met, with their evidence, then the time-limit advice.
void expectations(std::ostream& out, const ProblemSummary& s, const Painter& paint) {
  std::size_t unmet = 0;
  for (const auto& e : s.expectations) unmet += !e.met;
  // A problem without expectations gets neither this line nor the next, but the time advice below
  // is printed in any case.
  if (unmet == 0 && !s.expectations.empty())
    out << "expectations: all " << s.expectations.size() << " met\n";
  if (unmet)
    out << paint.bad(fmt::format("expectation{} not met:", unmet == 1 ? "" : "s")) << "\n";
  for (const auto& e : s.expectations)
    if (!e.met) out << "  " << show_bytes(e.expected.program, 60) << ": " << e.evidence << "\n";
  out << show_bytes(describe_advice(s.advice), 400) << "\n";
  if (std::string groups = describe_group_times(s.advice); !groups.empty())
    out << escape_controls(groups) << "\n";
  if (std::string memory = describe_memory_advice(s.memory); !memory.empty())
    out << show_bytes(memory, 400) << "\n";
}

// What moved since the approval: changed cells, added and removed tests.
void approval(std::ostream& out, const ProblemOutcome& o, const ApprovalDiff& d,
              const TableStyle& style, const Painter& paint) {
  // The cases are tried in order and each of the first three ends the function: a failed
  // comparison, a stale approval, no change. The list of changes is reached only when none of them
  // holds.
  if (!d.error.empty()) {
    out << paint.bad("approved outcomes not compared: " + escape_controls(d.error)) << "\n";
    return;
  }
  if (!d.stale.empty()) {
    out << paint.bad(escape_controls(d.stale)) << "\n";
    return;
  }
  if (!d.moved()) {
    out << "approved: no change (" << escape_controls(d.file) << ")\n";
    return;
  }
  out << paint.bad(fmt::format("changed since approval ({}):", escape_controls(d.file))) << "\n";
  auto test_head = [&](int number) {
    return "  #" + std::to_string(number) + " " +
           shorten(escape_controls(o.tests[number - 1].test->text), style.test_width + 20);
  };
  // An empty cell means no outcome on that side; the placeholder keeps the arrow from pointing to
  // or from nothing.
  auto shown = [](const std::string& cell) { return cell.empty() ? std::string("(none)") : cell; };
  for (const auto& c : d.changed)
    out << test_head(c.test) << ": " << escape_controls(c.program) << " " << shown(c.approved) << " -> "
        << shown(c.now) << "\n";
  // Added tests are in this run and can be looked up by number; removed ones are known only by
  // their text, so they are printed without a number.
  for (int number : d.added) out << test_head(number) << ": added\n";
  for (const auto& text : d.removed)
    out << "  removed: " << shorten(escape_controls(text), style.test_width + 20) << "\n";
}

}  // namespace

// Gives the header line and the rows without the problem's heading or any of the sections that
// follow the matrix in render_table.
void render_rows(std::ostream& out, const ProblemOutcome& o, const ProblemSummary& s,
                 const TableStyle& style, std::size_t numbered_from) {
  matrix(out, o, s, style, Painter(style.colour), numbered_from);
}

// For a problem that is not usable this stops after the heading and the last of the problem's
// errors, before anything is read from s. For others s must be complete, as the sections index
// into it.
void render_table(std::ostream& out, const ProblemOutcome& o, const ProblemSummary& s,
                  const TableStyle& style) {
  Painter paint(style.colour);
  const Problem& p = *o.problem;
  const std::string answers = answer_parts_text(strategy_of(p), "/");
  out << paint.bold(fmt::format("== {}: {} program{}, {} test{}", escape_controls(p.name), p.programs.size(),
                                p.programs.size() == 1 ? "" : "s", p.tests.size(),
                                p.tests.size() == 1 ? "" : "s"))
      << (answers.empty() ? "" : "  (answers: " + answers + ")")
      << (p.checker.empty() ? "" : "  (checker: " + escape_controls(p.checker[0]) + ")")
      << (reuse_note(o).empty() ? "" : "  (" + reuse_note(o) + ")") << "\n";
  if (!p.usable) {
    out << paint.bad("cannot run: " + (p.errors.empty() ? std::string("unusable") : escape_controls(p.errors.back()))) << "\n\n";
    return;
  }
  matrix(out, o, s, style, paint);
  out << "\n";
  program_summary(out, o, s, paint);
  expectations(out, s, paint);
  if (!o.resolved.time_limit_note.empty()) out << show_bytes(o.resolved.time_limit_note, 400) << "\n";
  out << "\n";
  separating(out, o, s, style, paint);
  // Without an approval the whole section is left out, including the blank line before it.
  if (s.approval) {
    out << "\n";
    approval(out, o, *s.approval, style, paint);
  }
  // These are the errors of the whole outcome, while the early return above shows only the last
  // one of the problem itself.
  auto errors = o.errors();
  if (!errors.empty())
    out << paint.bad(fmt::format("{} error{}:", errors.size(), errors.size() == 1 ? "" : "s")) << "\n";
  for (const auto& e : errors) out << "  " << escape_message(e) << "\n";
  out << "\n";
}

}  // namespace crosscheck
