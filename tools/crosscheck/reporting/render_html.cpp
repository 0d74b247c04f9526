/*
 * Turns the outcomes of a run and their summaries into one HTML page with its style sheet inline.
 * render_html writes the head, the list of problems and the legend, then has problem_section put
 * together each problem's matrix, summary table, advice, separating tests and errors. The pieces
 * are functions that return strings and share no mutable state, so their order on the page is the
 * order of the appends. An outcome and its summary are parallel: the same test and program
 * positions index runs, labels and verdicts, while test numbers shown to the reader count from 1.
 * Text from outside goes through esc or html_text on its way into the markup.
 */
#include "reporting/render_html.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>

#include "matrix/run_store.h"
#include "comparing/memory_advice.h"
#include "comparing/time_advice.h"
#include "matrix/judge.h"
#include "problem/expectation.h"
#include "problem/test_group.h"
#include "problem/text.h"
#include "reporting/render_table.h"

namespace crosscheck {

namespace {

// Markup escaped, every byte outside printable ASCII shown as \xHH.
// Backslashes are doubled for raw bytes (so that a written "\x41" stays apart
// from a shown byte), not for texts that already show their bytes that way.
std::string visible(std::string_view bytes, std::size_t limit, bool keep_lines,
                    bool double_backslash) {
  std::string out;
  // The limit counts input bytes, not the characters written, so an entity such as &amp; is never
  // cut in half. With limit 4, the bytes "a<b>c" give a&lt;b&gt; followed by the dots.
  std::size_t shown = std::min(bytes.size(), limit);
  for (std::size_t i = 0; i < shown; ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '\\': out += double_backslash ? "\\\\" : "\\"; break;
      // With keep_lines the newline stays real, for text inside a pre element; without it the text
      // stays on one line, which titles and table cells need.
      case '\n': out += keep_lines ? "\n" : "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        // The comparison is on an unsigned char: a plain char may be negative for bytes from 0x80
        // up. DEL (0x7F) is left out of the printable range and so is shown as an escape.
        if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
        else append_hex_escape(out, c);
    }
  }
  // The dots are outside the escaped bytes and appear only when something was cut, so text of
  // exactly the limit's length has none.
  if (shown < bytes.size()) out += "...";
  return out;
}

}  // namespace

// For raw bytes such as answers and standard error: backslashes are doubled here, unlike in esc,
// whose callers may pass text that already holds escapes and would otherwise show them doubled.
std::string html_text(std::string_view bytes, std::size_t limit, bool keep_lines) {
  return visible(bytes, limit, keep_lines, true);
}

namespace {

// The largest size there is: std::min in visible then always picks the text's own length, so
// nothing is cut and no dots are added.
constexpr std::size_t kNoLimit = std::string_view::npos;
constexpr std::size_t kAnswerShown = 4096;  // bytes of an answer shown in full

// Names, manifest lines, messages and answer descriptions (show_bytes).
std::string esc(std::string_view text) { return visible(text, kNoLimit, false, false); }

// The class names are a contract with the functions below, which write them as plain strings:
// renaming one here without them silently loses its look. The marks are made to combine in one
// cell. A verdict sets the background colour, .variant lays stripes over it as a background image,
// .rejected draws an inset shadow and .changed an outline, so none of them replaces another.
const char* kStyle = R"(
body { font: 14px/1.4 system-ui, sans-serif; margin: 1.5em; color: #1d1d1f; background: #fafafa; }
h1 { font-size: 1.5em; margin: 0 0 .3em; }
h2 { font-size: 1.25em; margin: 2em 0 .4em; padding-top: .6em; border-top: 2px solid #ccc; }
h3 { font-size: 1.05em; margin: 1.2em 0 .4em; }
code, pre, .cell, .num { font-family: ui-monospace, "DejaVu Sans Mono", monospace; }
dl.head { display: grid; grid-template-columns: max-content auto; gap: .1em 1em; margin: 0 0 1em; }
dl.head dt { color: #555; } dl.head dd { margin: 0; font-family: monospace; }
.legend span, .label { display: inline-block; padding: 0 .35em; border-radius: 3px; font-weight: bold; }
.legend span { margin-right: .5em; border: 1px solid #999; }
table { border-collapse: collapse; background: #fff; }
th, td { border: 1px solid #d0d0d0; padding: .2em .45em; vertical-align: top; text-align: left; }
th { background: #eee; position: sticky; top: 0; }
td.test { max-width: 32em; overflow-wrap: normal; word-break: normal; }
td.test code { white-space: pre-wrap; }
pre.interaction .judge { color: #5a6f8a; }
pre.interaction .submission { color: #2a6a2a; }
.sample-mark { font-size: 11px; font-weight: bold; color: #fff; background: #5a6f8a; border-radius: 3px; padding: 0 .3em; margin-right: .4em; }
tr.group-row td { background: #f0f0f0; font-weight: bold; }
.v-ok { background: #c8f2c4; } .v-wa { background: #ffd2c2; } .v-tl { background: #f5e3a8; }
.v-ml { background: #e1c8f5; } .v-re { background: #ffd6d6; color: #8a0000; } .v-fail { background: #555; color: #fff; }
.v-ce { background: #e0e0e0; color: #8a0000; } .unjudged { background: #fff; }
.warnings { color: #7a5200; }
td.num { text-align: right; color: #555; }
tr.separates td.num { background: #fff2b3; font-weight: bold; }
.cell { min-width: 7em; font-size: 13px; }
.cell .meta { color: #444; font-size: 12px; white-space: nowrap; }
.bar { height: 4px; background: #e4e4e4; margin-top: 2px; }
.bar i { display: block; height: 4px; }
.t-low i { background: #4c9a4c; } .t-mid i { background: #e0a020; } .t-high i { background: #d03030; }
.variant { background-image: repeating-linear-gradient(135deg, transparent 0 6px, rgba(255,255,255,.65) 6px 9px); }
.abnormal { background: #ffd6d6; color: #8a0000; }
.abnormal .label { background: #c62828; color: #fff; }
.skipped { background: #f2f2f2; color: #999; }
.rejected { box-shadow: inset 0 0 0 2px #c62828; }
.rejected .note { color: #c62828; font-weight: bold; }
.changed { outline: 3px solid #6a1b9a; outline-offset: -3px; }
.changed .was { display: block; color: #6a1b9a; font-size: 12px; font-weight: bold; }
.answers { display: flex; flex-wrap: wrap; gap: .6em; }
.answer { border: 1px solid #bbb; border-radius: 4px; padding: .4em .6em; min-width: 14em; max-width: 40em; }
.answer .who { font-weight: bold; }
.answer .how { font-size: 12px; color: #333; overflow-wrap: anywhere; }
pre { margin: .3em 0 0; padding: .3em; background: rgba(255,255,255,.75); white-space: pre-wrap;
      overflow-wrap: anywhere; max-height: 20em; overflow: auto; font-size: 12px; }
.errors { color: #8a0000; }
.approval { border-left: 4px solid #6a1b9a; padding: .2em .6em; background: #f6eefa; }
.note-quiet { color: #666; }
)";

// The group label carries the mark: "A~" is a variant of "A", with the same words in other white
// space.
bool is_variant(const std::string& label) { return label.find('~') != std::string::npos; }

// A cell's colour says its verdict (the answer letter stays as text): a
// correct answer is green whatever its bytes. A run without a verdict (a
// test marked invalid, no answer of main's to judge by) is white, or red
// when it ended abnormally.
std::string verdict_class(const ProgramRun& run, const std::string& label, std::optional<Verdict> verdict) {
  // A run that did not take place is settled first, since its result says nothing; a program that
  // failed to compile keeps a look apart from other skipped runs.
  if (!run.ran()) return run.skip == Skip::CompileError ? "v-ce" : "skipped";
  // The leading space makes this a second class when appended, as in "v-ok variant". It is added
  // for accepted, wrong and unjudged answers; limits, compile errors and failures go without
  // stripes.
  std::string variant = is_variant(label) ? " variant" : "";
  if (!verdict) return (run.result.ok() ? "unjudged" : "abnormal") + variant;
  switch (*verdict) {
    case Verdict::Accepted: return "v-ok" + variant;
    case Verdict::WrongAnswer: return "v-wa" + variant;
    case Verdict::TimeLimit:
    case Verdict::WallLimit: return "v-tl";
    case Verdict::MemoryLimit: return "v-ml";
    case Verdict::CompileError: return "v-ce";
    case Verdict::JudgeError: return "v-fail";
    // Every verdict without a case of its own lands here, so a newly added one is shown as a
    // runtime error until it gets a case.
    default: return "v-re";
  }
}

std::string time_bar(double seconds, double limit) {
  // Without a positive limit the share is 0, which avoids a division by zero and draws an empty
  // bar.
  double share = limit > 0 ? seconds / limit : 0;
  const char* level = share < 0.5 ? "t-low" : share < 1 ? "t-mid" : "t-high";
  // The cast truncates, so 0.5 is added to round. The width is capped at 100 while the level uses
  // the uncapped share: 1.5 s of a 2 s limit gives 75% and t-mid, 3 s gives 100% and t-high.
  int percent = static_cast<int>(std::min(1.0, share) * 100 + 0.5);
  return "<div class=\"bar " + std::string(level) + "\" title=\"" + std::to_string(percent) +
         "% of the time limit\"><i style=\"width:" + std::to_string(percent) + "%\"></i></div>";
}

// Takes the 1-based test number. The pointer leads into the summary's own list, so it is valid
// only while that summary lives unchanged; null means no approval to compare with or no change in
// this cell.
const CellChange* change_at(const ProblemSummary& s, int test, const std::string& program) {
  if (!s.approval) return nullptr;
  for (const auto& c : s.approval->changed)
    if (c.test == test && c.program == program) return &c;
  return nullptr;
}

// Draws one matrix cell; t and p count from 0. The test must have its runs, labels and verdicts in
// place for p, which is why matrix skips this call for a test that ended in an error.
std::string cell(const ProblemOutcome& o, const ProblemSummary& s, std::size_t t, std::size_t p) {
  const ProgramRun& r = o.tests[t].runs[p];
  const std::string& label = s.groupings[t].labels[p];
  const RunStrategy& strategy = strategy_of(*o.problem);
  std::string note = run_note(r, strategy);
  // Decided by comparing the note's text, so these strings must stay the ones run_note returns.
  bool rejected = note == "WA" || note == "PE" || note == "FAIL";
  const CellChange* change = change_at(s, static_cast<int>(t) + 1, r.program);

  const auto& verdict = s.verdicts[t][p];
  std::string classes = "cell " + verdict_class(r, label, verdict) + (rejected ? " rejected" : "") +
                        (change ? " changed" : "");
  // The hover text describes the answer only when there was a run; otherwise it is just the
  // program's name, so the column can still be told when the heading is far away.
  std::string title = r.ran() ? r.program + ": " + describe_answer(r, strategy) : r.program;
  if (verdict) title += " (" + std::string(verdict_name(*verdict).html) + ")";
  std::string html = "<td class=\"" + classes + "\" title=\"" + esc(title) + "\">";
  html += "<span class=\"label\">" + esc(label) + "</span>";
  if (!note.empty()) html += " <span class=\"note\">" + esc(note) + "</span>";
  // The verdict's own label where the group letter and the note do not say it.
  else if (verdict && *verdict != Verdict::Accepted && std::string_view(label) != verdict_name(*verdict).table)
    html += " <span class=\"note\">" + esc(std::string(verdict_name(*verdict).table)) + "</span>";
  // A program that could not be started has no time or memory worth showing, so the figures and
  // the bar are both left out.
  if (r.ran() && r.result.end != End::NotStarted) {
    html += "<div class=\"meta\">" + format_seconds(r.result.seconds) + " &middot; " +
            format_kb(r.result.max_rss_kb) + "</div>";
    html += time_bar(r.result.seconds, o.resolved.time_limit);
  }
  if (change)
    html += "<span class=\"was\">approved " + esc(change->approved) + " &rarr; now " +
            esc(change->now) + "</span>";
  return html + "</td>";
}

// The validator's verdict on the input; its message on hovering.
std::string validity_cell(const TestCase& test, const Validity& v) {
  std::string label = validity_label(test, v);
  // The label's ending decides the colour: a final "!" or the label FAIL marks the cell red, so a
  // change to validity_label's wording must be followed here.
  bool wrong = label.ends_with('!') || label == "FAIL";
  return "<td class=\"validity" + std::string(wrong ? " abnormal" : "") + "\" title=\"" +
         esc(v.message) + "\">" + esc(label) + "</td>";
}

// Link and target are both built here, so they cannot drift apart: test 3 of the first problem is
// "p0-t3". The problem index keeps equal test numbers of different problems apart, and the heading
// of the problem itself is "p0".
std::string anchor(std::size_t problem, int test) {
  return "p" + std::to_string(problem) + "-t" + std::to_string(test);
}

// A group's heading row: its name and worth, and under each program the
// score it earned in the group.
std::string group_row(const ProblemOutcome& o, const ProblemSummary& s, std::size_t group, bool validity) {
  const TestGroup& g = o.problem->groups[group];
  // The bool counts as 0 or 1: the heading spans the test column, and the input column too when
  // there is one. With the empty first cell, the scores then line up under their programs.
  std::string html = "<tr class=\"group group-row\"><td></td><td colspan=\"" + std::to_string(1 + validity) +
                     "\">" + esc(group_heading(g)) + "</td>";
  for (std::size_t p = 0; p < o.problem->programs.size(); ++p) {
    html += "<td class=\"group-score\">";
    // Scores are matched by group name, not by position. A program with no score still gets its
    // empty cell, or the later columns would shift left.
    if (s.scores && p < s.scores->programs.size())
      for (const auto& gs : s.scores->programs[p].groups)
        if (gs.group == g.name) html += score_text(gs.points) + "/" + score_text(gs.worth);
    html += "</td>";
  }
  return html + "</tr>\n";
}

std::string matrix(const ProblemOutcome& o, const ProblemSummary& s, std::size_t index) {
  const auto& programs = o.problem->programs;
  std::string html = "<table class=\"matrix\"><thead><tr><th>#</th><th>test (manifest line)</th>";
  const bool validity = shows_validity(*o.problem);
  if (validity) html += "<th>input</th>";
  for (const auto& p : programs) html += "<th>" + esc(p) + "</th>";
  html += "</tr></thead><tbody>\n";
  // No group has this number, so the first grouped test always brings a heading.
  int shown_group = -1;
  for (std::size_t t = 0; t < o.tests.size(); ++t) {
    const TestOutcome& to = o.tests[t];
    int number = static_cast<int>(t) + 1;
    // A heading is written whenever the group differs from the last one shown. Tests without a
    // group (negative) get none and do not reset it: groups 0, 0, -1, 0, 1 give two headings.
    if (to.test->group >= 0 && to.test->group != shown_group) {
      shown_group = to.test->group;
      html += group_row(o, s, static_cast<std::size_t>(shown_group), validity);
    }
    // The error is checked first, so the grouping is not consulted for a test that failed as a
    // whole.
    bool separates = to.error.empty() && s.groupings[t].separates();
    std::string row_classes = std::string(separates ? "separates" : "") + (to.test->sample ? (separates ? " sample" : "sample") : "");
    html += row_classes.empty() ? "<tr>" : "<tr class=\"" + row_classes + "\">";
    html += "<td class=\"num\">";
    // The link leads to the section that separating_html gives the same anchor.
    html += separates ? "<a href=\"#" + anchor(index, number) + "\">" + std::to_string(number) + "</a>"
                      : std::to_string(number);
    html += "</td><td class=\"test\">";
    if (to.test->sample) html += "<span class=\"sample-mark\" title=\"an example of the statement\">sample</span>";
    html += "<code>" + esc(to.test->text) + "</code></td>";
    if (validity) html += validity_cell(*to.test, to.validity);
    if (!to.error.empty()) {
      // One cell across all program columns stands in for the runs, and the loop goes on before
      // cell() would index them.
      html += "<td class=\"abnormal\" colspan=\"" + std::to_string(programs.size()) +
              "\">error: " + esc(to.error) + "</td></tr>\n";
      continue;
    }
    for (std::size_t p = 0; p < programs.size(); ++p) html += cell(o, s, t, p);
    html += "</tr>\n";
  }
  return html + "</tbody></table>\n";
}

// Joins 1-based numbers as "#3, #7"; an empty list gives an empty string, which leaves a table
// cell blank.
std::string test_numbers(const std::vector<int>& tests) {
  std::string text;
  for (int t : tests) text += (text.empty() ? "#" : ", #") + std::to_string(t);
  return text;
}

// One row per program. by_verdict changes only the heading of the agreement column; the counts
// come ready from the summary. The score columns depend on s.scores in both the heading and the
// rows, and the two must stay in step.
std::string summary_html(const ProblemSummary& s, bool by_verdict) {
  std::string html =
      std::string("<table class=\"summary\"><thead><tr><th>program</th><th>ran</th>") +
      (s.scores ? "<th>score</th><th>per group</th>" : "") + "<th>verdicts</th><th>worst time</th>"
      "<th>worst memory</th><th>" +
      (by_verdict ? "agrees with (same verdict/both ran)" : "agrees with (exact[+up to white space~]/both ran)") +
      "</th><th>abnormal ends</th><th>rejected by the checker</th></tr></thead><tbody>\n";
  for (std::size_t p = 0; p < s.programs.size(); ++p) {
    const ProgramSummary& ps = s.programs[p];
    html += "<tr><td><code>" + esc(ps.program) + "</code></td><td class=\"num\">" +
            std::to_string(ps.tests_run) + "</td><td>";
    if (s.scores)
      html += score_text(s.scores->programs[p].total) + "/" + score_text(s.scores->worth) + "</td><td>" +
              esc(group_scores_text(s.scores->programs[p])) + "</td><td>";
    html += esc(verdict_counts_text(ps)) + "</td><td>";
    // Tests count from 1, so 0 means that no test set a worst time; the cell then stays empty. The
    // memory below works the same way.
    if (ps.worst_seconds_test)
      html += format_seconds(ps.worst_seconds) + " (#" + std::to_string(ps.worst_seconds_test) + ")";
    html += "</td><td>";
    if (ps.worst_rss_test)
      html += format_kb(ps.worst_rss_kb) + " (#" + std::to_string(ps.worst_rss_test) + ")";
    html += "</td><td>";
    // With 12 exact matches, 1 more up to white space and 14 tests both ran, this writes
    // "12+1~/14"; without loose matches it is "12/14".
    for (const auto& a : ps.agreement) {
      html += esc(a.other) + " " + std::to_string(a.exact);
      if (a.loose) html += "+" + std::to_string(a.loose) + "~";
      html += "/" + std::to_string(a.both_ran) + "<br>";
    }
    if (ps.agreement.empty()) html += no_agreement_text(s.programs.size());
    html += "</td><td class=\"errors\">";
    // Gathers the tests by how they ended, so that a repeated failure takes one line: tests 3 and
    // 7 ending alike become one entry with "#3, #7". The map sorts the entries by their text,
    // which keeps the page's order steady.
    std::map<std::string, std::vector<int>> ends;
    for (const auto& [test, how] : ps.abnormal) ends[how].push_back(test);
    for (const auto& [how, tests] : ends) html += esc(how) + ": " + test_numbers(tests) + "<br>";
    html += "</td><td class=\"errors\">" + test_numbers(ps.rejected) + "</td></tr>\n";
  }
  return html + "</tbody></table>\n";
}

std::string answer_box(const ProgramRun& run, const std::string& label, const std::string& members,
                       const RunStrategy& strategy, std::optional<Verdict> verdict) {
  std::string html = "<div class=\"answer " + verdict_class(run, label, verdict) + "\">";
  html += "<div class=\"who\"><span class=\"label\">" + esc(label) + "</span> " + esc(members) + "</div>";
  html += "<div class=\"how\">" + esc(describe_answer(run, strategy)) + "</div>";
  // A run that ended well gets its box even when it printed nothing, so an empty answer is visible
  // as such. An abnormal end without output needs none, as the description above already says how
  // it ended.
  if (!run.answer.empty() || run.result.ok())
    html += "<pre>" + html_text(run.answer, kAnswerShown, true) + "</pre>";
  // Standard error is shown for failed runs only, where it helps to explain the end.
  if (!run.result.ok() && !run.result.err.empty())
    html += "<pre title=\"standard error\">" + html_text(run.result.err, kAnswerShown, true) + "</pre>";
  return html + "</div>";
}

std::string separating_html(const ProblemOutcome& o, const ProblemSummary& s, std::size_t index) {
  if (s.separating.empty()) return "<p class=\"note-quiet\">No test separates the programs.</p>\n";
  const RunStrategy& strategy = strategy_of(*o.problem);
  std::string html;
  // The numbers in s.separating count from 1, hence the subtraction at each index below.
  for (int number : s.separating) {
    const TestOutcome& to = o.tests[number - 1];
    const Grouping& g = s.groupings[number - 1];
    html += "<section id=\"" + anchor(index, number) + "\"><h3>#" + std::to_string(number) +
            " <code>" + esc(to.test->text) + "</code>";
    if (g.white_space_only()) html += " <span class=\"note-quiet\">(white space only)</span>";
    html += "</h3><div class=\"answers\">";
    for (const AnswerBox& box : distinct_answers(to.runs, g, strategy, ", ")) {
      // Recovers the program's position from the pointer, to look up its verdict. This holds only
      // as long as box.first points into to.runs itself, not into a copy.
      auto p = static_cast<std::size_t>(box.first - to.runs.data());
      html += answer_box(*box.first, box.labels, box.members, strategy, s.verdicts[number - 1][p]);
    }
    html += "</div></section>\n";
  }
  return html;
}

std::string approval_html(const ApprovalDiff& d) {
  std::string html = "<div class=\"approval\">Compared with the approved file <code>" + esc(d.file) + "</code>: ";
  // The order matters: an approval with an error or a stale one returns here with its reason,
  // before its lists of changes are looked at.
  if (!d.error.empty()) return html + "<span class=\"errors\">" + esc(d.error) + "</span></div>\n";
  if (!d.stale.empty()) return html + "<span class=\"errors\">" + esc(d.stale) + "</span></div>\n";
  if (!d.moved()) return html + "nothing moved.</div>\n";
  html += std::to_string(d.changed.size()) + " cell" + (d.changed.size() == 1 ? "" : "s") +
          " changed (outlined in the matrix)";
  if (!d.added.empty()) html += "; tests added: " + test_numbers(d.added);
  if (!d.removed.empty()) {
    html += "; tests removed:";
    for (const auto& line : d.removed) html += " <code>" + esc(line) + "</code>";
  }
  return html + ".</div>\n";
}

// Adds an "s" for every number but 1: "0 tests", "1 test", "2 tests". It suits only nouns with a
// regular plural.
std::string count(std::size_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// Every expectation, met or not (with its evidence), the time advice and the
// memory advice: what the terminal says under the summary.
std::string expectations_html(const ProblemSummary& s) {
  std::string html;
  if (!s.expectations.empty()) {
    html += "<h3>Expected verdicts</h3>\n<ul class=\"expectations\">";
    for (const auto& e : s.expectations) {
      html += "<li>" + esc(e.expected.program) + ": expected " + esc(demand_text(e.expected));
      // The evidence is written only for an expectation that was not met.
      html += e.met ? " &mdash; met" : " &mdash; <span class=\"errors\">not met</span>: " + esc(e.evidence);
      html += "</li>";
    }
    html += "</ul>\n";
  }
  html += "<p class=\"advice\">" + esc(describe_advice(s.advice)) + "</p>\n";
  // The time advice above always has its paragraph; group times and memory get one only when there
  // is something to say.
  if (std::string groups = describe_group_times(s.advice); !groups.empty())
    html += "<p class=\"advice\">" + esc(groups) + "</p>\n";
  if (std::string memory = describe_memory_advice(s.memory); !memory.empty())
    html += "<p class=\"advice memory\">" + esc(memory) + "</p>\n";
  return html;
}

// The sample conversations of an interactive package: each line as the
// judge (`<`) or the submission (`>`) said it; not tests, never judged.
std::string interactions_html(const Problem& p) {
  if (p.sample_interactions.empty()) return "";
  std::string html = "<h3>Sample interactions</h3>\n";
  for (const auto& [path, text] : p.sample_interactions) {
    html += "<p><code>" + esc(path) + "</code> (shown, not judged)</p><pre class=\"interaction\">";
    for (const auto& line : lines(text)) {
      // The first character picks the class and stays in the text. A line with neither mark is
      // kept as "other", which the style sheet leaves plain.
      const char* who = line.starts_with('<') ? "judge" : line.starts_with('>') ? "submission" : "other";
      html += "<span class=\"" + std::string(who) + "\">" + esc(escape_controls(line)) + "</span>\n";
    }
    html += "</pre>\n";
  }
  return html;
}

// A message with its continuation lines (kMessageContinuation) on lines of their own.
std::string message_html(std::string_view message) {
  std::string html;
  // Searches the raw message, before esc can change any byte of the marker. Each pass writes the
  // part before the marker and drops both from the view, so the loop ends; what remains after the
  // last marker is written on return, which for a message without one is all of it.
  for (std::size_t at; (at = message.find(kMessageContinuation)) != std::string_view::npos;) {
    html += esc(message.substr(0, at)) + "<br>&nbsp;&nbsp;&nbsp;&nbsp;";
    message.remove_prefix(at + kMessageContinuation.size());
  }
  return html + esc(message);
}

// All that each rejecting compiler said, by program.
std::string compiler_output_html(const ProblemOutcome& o) {
  std::string html;
  const auto& programs = o.problem->programs;
  // The lists are parallel by program, but either may be shorter; stopping at the shorter one
  // keeps both indexes in range.
  for (std::size_t i = 0; i < o.resolved.compiler_output.size() && i < programs.size(); ++i) {
    if (o.resolved.compiler_output[i].empty()) continue;
    // html_text rather than esc, so that the compiler's line breaks survive inside the pre
    // element.
    html += "<h4>The compiler of " + esc(programs[i]) + "</h4>\n<pre class=\"errors\">" +
            html_text(o.resolved.compiler_output[i], kNoLimit, true) + "</pre>\n";
  }
  // The heading is added last, so a problem where no compiler said anything gets no empty section.
  return html.empty() ? html : "<h3 class=\"errors\">Compiler output</h3>\n" + html;
}

// What runs or built each program, with its version.
std::string toolchains_html(const ProblemOutcome& o) {
  std::string html;
  const auto& programs = o.problem->programs;
  for (std::size_t i = 0; i < o.resolved.toolchains.size() && i < programs.size(); ++i)
    if (!o.resolved.toolchains[i].empty())
      html += "<li><code>" + esc(programs[i]) + "</code>: " + esc(o.resolved.toolchains[i]) + "</li>";
  return html.empty() ? html : "<h3>Toolchains</h3><ul>" + html + "</ul>\n";
}

// Writes one problem in reading order. index is the problem's position in the report and must be
// the one contents links to, as it becomes the heading's id and part of each test's anchor.
std::string problem_section(const ProblemOutcome& o, const ProblemSummary& s, std::size_t index) {
  const Problem& p = *o.problem;
  std::string html = "<h2 id=\"p" + std::to_string(index) + "\">" + esc(p.name) + "</h2>\n<p>" +
                     count(p.programs.size(), "program") + ", " + count(p.tests.size(), "test") +
                     ", time limit " + format_seconds(o.resolved.time_limit);
  if (std::string parts = answer_parts_text(strategy_of(p), " / "); !parts.empty())
    html += "; answers: " + parts;
  if (!p.checker.empty()) html += "; checker <code>" + esc(p.checker[0]) + "</code>";
  if (std::string reuse = reuse_note(o); !reuse.empty()) html += "; " + esc(reuse);
  html += "; folder <code>" + esc(p.dir) + "</code>; manifest <code>" + esc(p.manifest) + "</code></p>\n";
  if (!p.warnings.empty()) {
    html += "<h3 class=\"warnings\">Warnings</h3><ul class=\"warnings\">";
    for (const auto& w : p.warnings) html += "<li>" + esc(w) + "</li>";
    html += "</ul>\n";
  }
  if (s.approval) html += approval_html(*s.approval);
  html += interactions_html(p);
  if (!s.set_aside.empty()) {
    html += "<h3>Programs set aside</h3><ul class=\"set-aside\">";
    for (const auto& a : s.set_aside) html += "<li><code>" + esc(a.program) + "</code>: " + esc(a.why) + "</li>";
    html += "</ul>\n";
  }
  // A problem that is not usable gets no matrix, summary, advice or separating tests; its
  // warnings, errors and compiler output are still written, so the page says why.
  if (p.usable) {
    html += matrix(o, s, index);
    html += "<h3>Per program</h3>\n" + summary_html(s, judge_of(p).checks_answers());
    html += expectations_html(s);
    html += "<h3>Separating tests</h3>\n" + separating_html(o, s, index);
  }
  auto errors = o.errors();
  if (!errors.empty()) {
    html += "<h3 class=\"errors\">Errors</h3><ul class=\"errors\">";
    for (const auto& e : errors) html += "<li>" + message_html(e) + "</li>";
    html += "</ul>\n";
  }
  html += compiler_output_html(o);
  html += toolchains_html(o);
  return html;
}

// Reads a summary for each outcome, so there must be at least as many summaries, in the same
// order.
std::string contents(const std::vector<ProblemOutcome>& outcomes,
                     const std::vector<ProblemSummary>& summaries) {
  std::string html = "<p>Problems:";
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    html += " <a href=\"#p" + std::to_string(i) + "\">" + esc(outcomes[i].problem->name) + "</a>";
    std::size_t n = summaries[i].separating.size();
    html += " <span class=\"note-quiet\">(" + std::to_string(n) + " separating)</span>";
  }
  return html + "</p>\n";
}

// The samples use the same classes as the cells, so their colours follow the style sheet. The
// wording does not: a changed meaning in verdict_class must be carried over here by hand.
const char* kLegend =
    "<p class=\"legend\">Cells by verdict: <span class=\"v-ok\">ok</span>accepted; "
    "<span class=\"v-wa\">WA</span>wrong answer; <span class=\"v-tl\">TL</span>over the time limit; "
    "<span class=\"v-ml\">ML</span>over the memory limit; <span class=\"v-re\">RE</span>a runtime error "
    "(signal, exit status, OL); <span class=\"v-fail\">FAIL</span>the checker failed; "
    "<span class=\"v-ce\">CE</span>does not compile; <span class=\"unjudged\">A</span>not judged "
    "(a test marked invalid); <span class=\"skipped\">-</span>not run; "
    "<span class=\"changed\">moved</span>changed since its approval. The letter is the answer group "
    "(same letter: the same bytes; <span class=\"v-ok variant\">A~</span>the same words, other white "
    "space). The bar under the time shows it against the time limit. Hover a cell for its answer.</p>\n";

}  // namespace

HtmlHeader html_header(const std::string& bin_dir, const std::string& problems_dir,
                       const std::string& options) {
  HtmlHeader h;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[64] = "";
  // If the local time cannot be found, the text stays empty and the page is written without a
  // time. The numeric offset makes the time clear to a reader in another zone.
  if (localtime_r(&now, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
  h.when = text;
  h.bin_dir = bin_dir;
  h.problems_dir = problems_dir;
  h.options = options;
  return h;
}

// Follows the problem pointer of each outcome and the test pointers within, so outcomes read back
// from a part, where these are null, must have them set before they come here.
std::string render_html(const HtmlHeader& header, const std::vector<ProblemOutcome>& outcomes,
                        const std::vector<ProblemSummary>& summaries) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>crosscheck report</title><style>";
  html += kStyle;
  html += "</style></head><body>\n<h1>crosscheck report</h1>\n<dl class=\"head\">";
  html += "<dt>run at</dt><dd>" + esc(header.when) + "</dd>";
  html += "<dt>programs</dt><dd>" + esc(header.bin_dir) + "</dd>";
  // The folders the problems really came from (a problem named by path
  // lives outside the problems folder).
  std::vector<std::string> folders;
  for (const auto& o : outcomes) {
    std::filesystem::path dir = std::filesystem::path(o.problem->dir).lexically_normal();
    // A folder given with a trailing slash has no last component, and its parent would be the
    // folder itself. Dropping the slash first makes "problems/sum/" and "problems/sum" both give
    // "problems".
    if (!dir.has_filename()) dir = dir.parent_path();
    std::string folder = dir.parent_path().string();
    // Each folder is listed once, in the order of its first problem; a linear search will do for
    // so short a list.
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  // With no outcomes there is nothing to derive a folder from, so the one given in the header is
  // shown.
  if (folders.empty()) folders.push_back(header.problems_dir);
  html += "<dt>problems</dt><dd>";
  for (std::size_t i = 0; i < folders.size(); ++i) html += (i ? ", " : "") + esc(folders[i]);
  html += "</dd>";
  html += "<dt>options</dt><dd>" + esc(header.options) + "</dd></dl>\n";
  html += contents(outcomes, summaries);
  html += kLegend;
  for (std::size_t i = 0; i < outcomes.size() && i < summaries.size(); ++i)
    html += problem_section(outcomes[i], summaries[i], i);
  return html + "</body></html>\n";
}

}  // namespace crosscheck
