/*
 * Finds the outcomes that moved between the approved file and the current matrix. check_approval
 * reads and parses the file, brings the current outcome into the same form with approved_form and
 * hands both to compare_approved. That pairs tests by their text and lays each pair out over one
 * common program list for compare_row, which evens out timing and, under a checker, group letters,
 * then reletters both rows and compares them as strings. Everything found gathers in one
 * ApprovalDiff.
 */
#include "comparing/approval.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "matrix/judge.h"
#include "problem/text.h"
#include "running/temp_dir.h"

namespace crosscheck {
namespace {

// A mark with no outcome in front of it does not count, hence the strict comparison of sizes.
bool near_mark(const std::string& cell) {
  return cell.size() > kNearLimit.size() && cell.ends_with(kNearLimit);
}

std::string without_near_mark(const std::string& cell) {
  return near_mark(cell) ? cell.substr(0, cell.size() - kNearLimit.size()) : cell;
}

// v counts from 0 but the number shown counts from 1: v = 0, 1, 2 give "", "~", "~3".
std::string variant_suffix(std::size_t v) {
  return v == 0 ? "" : v == 1 ? "~" : "~" + std::to_string(v + 1);
}

// The cells of `row` (in the order of `from`) for the programs of `to`; ""
// where a program is missing.
std::vector<std::string> align(const std::vector<std::string>& row,
                               const std::vector<std::string>& from,
                               const std::vector<std::string>& to) {
  // `row` may be shorter than `from`: a test that did not run has no cells and comes out as all
  // "".
  std::vector<std::string> out;
  for (const auto& name : to) {
    std::size_t i = 0;
    while (i < from.size() && from[i] != name) ++i;
    out.push_back(i < from.size() && i < row.size() ? row[i] : "");
  }
  return out;
}

std::vector<std::string> all_programs(const ApprovedFile& approved, const ApprovedFile& now) {
  // This run's programs keep their order and those only the approved file names follow, so a
  // program known to one side is compared with "" on the other.
  std::vector<std::string> all = now.programs;
  for (const auto& p : approved.programs)
    if (std::find(all.begin(), all.end(), p) == all.end()) all.push_back(p);
  return all;
}

// A cell as a checker's verdict sees it: a group letter only says the run
// answered ("B:ok" is ":ok"); end labels stay.
std::string without_letters(const std::string& cell) {
  // "A:ok" and "B~:ok" both become ":ok", while "A" and "B" without a verdict both become
  // "answered".
  std::size_t end = cell.find(':');
  std::string label = cell.substr(0, end);
  if (group_letters(label) == 0) return cell;
  return end == std::string::npos ? std::string("answered") : cell.substr(end);
}

void compare_row(int number, const std::vector<std::string>& programs,
                 const std::vector<std::string>& approved, const std::vector<std::string>& now,
                 bool by_verdict, std::vector<CellChange>* changed) {
  std::vector<std::string> a(programs.size()), n(programs.size());
  for (std::size_t p = 0; p < programs.size(); ++p) {
    // A cell not run now has nothing to compare: it stands as approved.
    if (now[p] == kNotRunLabel) {
      // The approved cell goes into both rows, so it also takes part in the relettering of both.
      a[p] = n[p] = approved[p];
      continue;
    }
    bool both_tl = timing_match(approved[p], now[p]);
    // Both sides become a plain "TL", which keeps the run's group letter out of the relettering
    // below. Otherwise only the mark goes, so "A|TL" and "A" are equal.
    a[p] = both_tl ? "TL" : without_near_mark(approved[p]);
    n[p] = both_tl ? "TL" : without_near_mark(now[p]);
    if (by_verdict) {
      a[p] = without_letters(a[p]);
      n[p] = without_letters(n[p]);
    }
  }
  // Relettering has to follow the TL step. Approved "A|TL", "B" against "TL", "A" is by now "TL",
  // "B" against "TL", "A", and both rows end as "TL", "A": nothing moved.
  a = reletter(a);
  n = reletter(n);
  // The normalized cells decide, but the change records the cells as they were, letters and near
  // mark included.
  for (std::size_t p = 0; p < programs.size(); ++p)
    if (a[p] != n[p]) changed->push_back({number, programs[p], approved[p], now[p]});
}

// "" when the approved file names only programs of the manifest, else one
// line naming those it no longer has.
std::string stale_programs(const ApprovedFile& file, const Problem& problem,
                           const std::string& path) {
  std::set<std::string> known(problem.programs.begin(), problem.programs.end());
  std::string gone;
  for (const auto& p : file.programs)
    if (!known.count(p)) gone += (gone.empty() ? "" : ", ") + escape_controls(p);
  if (gone.empty()) return "";
  return path + ":" + std::to_string(file.programs_line) +
         ": stale: names programs the manifest no longer has (" + gone + "): run approve";
}

}  // namespace

// One side must be a real TL. "A|TL" against "B|TL" gives false, so a changed answer near the
// limit is still seen, and so does "TL" against a run well within the limit.
bool timing_match(const std::string& approved, const std::string& now) {
  if (now == "TL") return approved == "TL" || near_mark(approved);
  return approved == "TL" && near_mark(now);
}

std::vector<std::string> reletter(const std::vector<std::string>& row) {
  // Both maps are keyed by the old letters, so variants are numbered within their own group.
  std::map<std::string, int> letter_of;                    // old letters -> class
  std::map<std::string, std::vector<std::string>> variants;  // old letters -> suffixes seen
  std::vector<std::string> out;
  for (const auto& cell : row) {
    std::size_t end = cell.find_first_of(":|");
    std::string label = cell.substr(0, end);
    std::size_t letters = group_letters(label);
    if (letters == 0) {
      out.push_back(cell);
      continue;
    }
    std::string old = label.substr(0, letters);
    std::string suffix = label.substr(letters);
    // The size is taken before the insertion, so a new group gets the next free class: 0, then 1,
    // and so on. A known group keeps its class.
    int cls = letter_of.try_emplace(old, static_cast<int>(letter_of.size())).first->second;
    auto& seen = variants[old];
    // Suffixes are renumbered by first appearance too: in a row "A~", "A" the first becomes "A"
    // and the second "A~".
    std::size_t v = std::find(seen.begin(), seen.end(), suffix) - seen.begin();
    if (v == seen.size()) seen.push_back(suffix);
    std::string rest = end == std::string::npos ? "" : cell.substr(end);
    out.push_back(group_letter(cls) + variant_suffix(v) + rest);
  }
  return out;
}

ApprovalDiff compare_approved(const ApprovedFile& approved, const ApprovedFile& now,
                              bool by_verdict) {
  ApprovalDiff diff;
  std::map<std::string, std::vector<std::size_t>> by_text;  // equal lines in file order
  for (std::size_t i = 0; i < approved.tests.size(); ++i) by_text[approved.tests[i].text].push_back(i);
  std::map<std::string, std::size_t> occurrence;
  std::vector<bool> matched(approved.tests.size(), false);
  std::vector<std::string> programs = all_programs(approved, now);

  for (std::size_t t = 0; t < now.tests.size(); ++t) {
    const ApprovedTest& test = now.tests[t];
    int number = static_cast<int>(t) + 1;
    // A text the approved file lacks gets an empty list here, so its first occurrence already
    // counts as added.
    const auto& same = by_text[test.text];
    // With two equal lines approved and three now, k runs 0, 1, 2 and the third is added; with one
    // now, the second approved line stays unmatched and is removed.
    std::size_t k = occurrence[test.text]++;
    if (k >= same.size()) {
      diff.added.push_back(number);
      // Each current test pushes one row, empty or not, so that approved_cells can be indexed by
      // test.
      diff.approved_cells.emplace_back();
      continue;
    }
    const ApprovedTest& was = approved.tests[same[k]];
    matched[same[k]] = true;
    // This row follows the current programs alone; the comparison below uses the joint list.
    diff.approved_cells.push_back(align(was.cells, approved.programs, now.programs));
    // The test is already marked as matched, so one that could not run is not reported as removed.
    if (test.cells.empty()) continue;  // nothing ran: reported as an error instead
    compare_row(number, programs, align(was.cells, approved.programs, programs),
                align(test.cells, now.programs, programs), by_verdict, &diff.changed);
  }
  for (std::size_t i = 0; i < approved.tests.size(); ++i)
    if (!matched[i]) diff.removed.push_back(approved.tests[i].text);
  return diff;
}

std::optional<ApprovalDiff> check_approval(const ProblemOutcome& outcome,
                                           const ProblemSummary& summary) {
  // Nothing ran (the manifest or its judges are broken): nothing to compare.
  if (!outcome.problem->usable || outcome.tests.size() != outcome.problem->tests.size())
    return std::nullopt;
  // From here on a result is returned whenever the file exists; problems with reading it are told
  // in `error`, which ApprovalDiff::moved() does not look at.
  std::string path = approved_path(*outcome.problem);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;

  ApprovalDiff diff;
  std::string error;
  std::optional<ApprovedFile> file;
  auto text = read_whole_file(path);
  if (!text) {
    error = path + ": cannot read the file";
  } else if (auto parsed = parse_approved(*text, path)) {
    file = std::move(*parsed);
  } else {
    error = diagnostic_text(parsed.diagnostic());
  }
  // Only names the manifest has lost make the file stale. A program new in the manifest does not:
  // it is compared with "".
  std::string stale = file ? stale_programs(*file, *outcome.problem, path) : "";
  if (file && stale.empty())
    diff = compare_approved(*file, approved_form(outcome, summary),
                            judge_of(*outcome.problem).checks_answers());
  // These fields are set last because the assignment from compare_approved replaces the whole
  // diff.
  diff.stale = stale;
  diff.file = path;
  diff.error = error;
  return diff;
}

}  // namespace crosscheck
