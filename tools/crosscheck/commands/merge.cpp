/*
 * Splits a run into shards and puts the shards back together. One half runs a single shard's tests
 * and writes them to a part file, with a fingerprint of the whole uncut problem set. The other
 * half reads the part files, proves from their headers that they are the complete set of shards of
 * one run, and then joins them. Run parts go back test by test into problems read again from disk,
 * so the report is rendered as for one run. Stress parts are reduced to the report of a single
 * part. The merged outcomes hold pointers into the merged problems, so the two must stay together.
 */
#include "commands/merge.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <utility>

#include "commands/stress_add.h"
#include "problem/text.h"
#include "reporting/render_json.h"
#include "running/interrupt.h"
#include "matrix/package_time_limit.h"

namespace crosscheck {

// The fingerprint stays unset here: run_shard fills it before it cuts the tests. The folder in cwd
// is recorded, but check_shards does not compare it.
PartHeader run_part_header(Shard shard, const std::string& problems_dir, const std::string& bin_dir) {
  PartHeader h;
  h.kind = "run";
  h.shard = shard;
  h.problems_dir = problems_dir;
  h.bin_dir = bin_dir;
  h.cwd = current_folder();
  return h;
}

// Returns 0 once the part file is written, whatever the tests' verdicts were, and 2 when
// interrupted or when writing fails. The problems are taken by value because the cut changes them
// in place.
int run_shard(const CommandContext& context, std::vector<Problem> problems, const PartHeader& header,
              const std::string& part_path) {
  const Settings& settings = context.settings;
  // Taken before the cut, so that it covers what every shard's tests need
  // (the generators of the other shards' tests too).
  PartHeader h = header;
  // One entry per problem, in order, since merge_run_parts matches entry p to name p. A problem
  // that is not usable still gets an entry, with an empty Resolved.
  h.fingerprint = nlohmann::json::array();
  for (const auto& problem : problems)
    h.fingerprint.push_back(
        problem_fingerprint(problem, problem.usable ? resolve(problem, settings) : Resolved{}));
  // positions[p] keeps the places, counted from 0, that this shard's tests have in the whole
  // problem. With {1, 4}, the shard's tests 0 and 1 go back as tests 1 and 4 when merged.
  auto positions = shard_tests(problems, header.shard);
  for (std::size_t p = 0; p < problems.size(); ++p) keep_tests(problems[p], positions[p]);
  Settings unsettled = settings;
  // A shard sees only some of a package's tests, so the limit is left open here and settled in
  // merge_run_parts, where all of them are present.
  unsettled.settle_time_limit = false;
  auto outcomes = run_matrix(problems, unsettled, context.root);
  // Leaves before anything is written, so an interrupted shard gives no part that could be merged.
  if (interrupted()) return 2;
  // Nothing of a problem that cannot be judged runs: its part holds none of its tests.
  for (std::size_t p = 0; p < outcomes.size(); ++p)
    if (outcomes[p].tests.empty()) positions[p].clear();
  if (Status written = write_part_file(part_path, run_part_json(h, outcomes, positions)); !written) {
    context.err << "crosscheck: " << written.diagnostic().message << "\n";
    return 2;
  }
  return 0;
}

// Why parts are not the shards of one run: the message names the part.
static Diagnostic shards_refused(std::string why) { return {"", 0, std::move(why)}; }

// Part 0 is the reference for all the others. Each part must agree with it on kind, shard count,
// folders and fingerprint, and no shard may come twice. Only then is 1 to count searched for gaps:
// given parts 1/3 and 3/3, the answer is "missing shard 2/3".
Status check_shards(const std::vector<std::string>& paths, const std::vector<PartHeader>& headers) {
  if (headers.empty()) return shards_refused("no part files");
  const PartHeader& first = headers[0];
  std::map<int, std::size_t> seen;  // shard number -> part
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const PartHeader& h = headers[i];
    const std::string shard = std::to_string(h.shard.index) + "/" + std::to_string(h.shard.count);
    if (h.kind != first.kind)
      return shards_refused(paths[i] + ": a " + h.kind + " part, but " + paths[0] + " is a " + first.kind + " part");
    if (h.shard.count != first.shard.count)
      return shards_refused(paths[i] + ": shard " + shard + ", but " + paths[0] + " is one of " +
                            std::to_string(first.shard.count) + " shards");
    if (h.problems_dir != first.problems_dir || h.bin_dir != first.bin_dir ||
        h.fingerprint != first.fingerprint)
      return shards_refused(paths[i] + ": made from other problems, manifests, programs or options than " + paths[0]);
    // emplace leaves an existing entry alone, so on a repeat at->second is still the earlier part,
    // which the message names.
    auto [at, fresh] = seen.emplace(h.shard.index, i);
    if (!fresh) return shards_refused(paths[i] + ": shard " + shard + " again (also " + paths[at->second] + ")");
  }
  for (int k = 1; k <= first.shard.count; ++k)
    if (!seen.count(k))
      return shards_refused("missing shard " + std::to_string(k) + "/" + std::to_string(first.shard.count));
  return Done{};
}

namespace {

// The renderers index runs by program: a test from a part must have one run
// per program of the manifest, in its order, and a run skipped exactly when
// the manifest (or a missing program) says so; where the input could not be
// made, nothing ran and nothing is marked missing.
bool fits(const TestOutcome& test, const Problem& problem, const Resolved& resolved) {
  if (test.runs.size() != problem.programs.size()) return false;
  for (std::size_t i = 0; i < test.runs.size(); ++i) {
    const ProgramRun& run = test.runs[i];
    if (run.program != problem.programs[i]) return false;
    // Reads through test.test, so the caller must have pointed it at the merged problem's test
    // first.
    bool selected = problem.runs(*test.test, run.program);
    // A test with an error counts every program as available, so its selected runs must carry
    // Skip::None. The bounds check covers a resolved list shorter than the programs.
    bool available = !test.error.empty() || (i < resolved.programs.size() && !resolved.programs[i].empty());
    bool skipped_as_missing = run.skip == Skip::Unavailable || run.skip == Skip::CompileError;
    // Three cases: an unselected program must be NotSelected, a selected and available one None,
    // and a selected but missing one Unavailable or CompileError.
    if (!selected ? run.skip != Skip::NotSelected
                  : available ? run.skip != Skip::None : !skipped_as_missing)
      return false;
  }
  return true;
}

// The problem a part's fingerprint names, read again from its folder.
Result<Problem> problem_of(const nlohmann::json& fingerprint, const std::string& name) {
  // The fingerprint comes from a file, so its shape is checked before the fields are used.
  if (!fingerprint.is_object() || !fingerprint.contains("dir") || !fingerprint.at("dir").is_string() ||
      !fingerprint.contains("manifest") || fingerprint.value("name", std::string()) != name) {
    return Diagnostic{"", 0, "the parts' fingerprint does not describe problem " + escape_controls(name)};
  }
  Problem problem = load_problem("/", fingerprint.at("dir").get<std::string>());
  problem.name = name;
  // Positions and runs in the parts are matched to the manifest by index, so a manifest with other
  // bytes could attach results to the wrong tests or programs.
  if (file_sha256(problem.manifest) != fingerprint.at("manifest")) {
    return Diagnostic{"", 0, escape_controls(problem.manifest) + ": changed since the parts were made"};
  }
  return problem;
}

}  // namespace

// Takes the parts by value because their outcomes are moved out. The paths serve only for messages
// and may be empty. There must be at least one part, or at(0) throws.
Result<MergedRun> merge_run_parts(std::vector<RunPart> parts, const std::vector<std::string>& paths) {
  const RunPart& first = parts.at(0);
  MergedRun merged;
  const nlohmann::json& prints = first.header.fingerprint;
  if (!prints.is_array() || prints.size() != first.names.size()) {
    return Diagnostic{"", 0, "the parts' fingerprint does not list their problems"};
  }
  for (std::size_t p = 0; p < first.names.size(); ++p) {
    auto problem = problem_of(prints[p], first.names[p]);
    if (!problem) return problem.diagnostic();
    merged.problems.push_back(std::move(*problem));
  }
  // Every problem is in place before outcomes point into them.
  merged.outcomes.resize(merged.problems.size());
  for (std::size_t p = 0; p < merged.problems.size(); ++p) {
    ProblemOutcome& o = merged.outcomes[p];
    o.problem = &merged.problems[p];
    // The first part can speak for all of them here, as check_shards has found the fingerprints
    // equal.
    o.resolved = first.outcomes.at(p).resolved;
    o.output_case_errors = first.outcomes.at(p).output_case_errors;  // every shard checks them all
    if (merged.problems[p].usable && o.resolved.programs.size() != merged.problems[p].programs.size()) {
      return Diagnostic{"", 0, "problem " + merged.problems[p].name + ": the parts' programs do not match its manifest"};
    }
    // A problem of which no part holds a test did not run (it could not be judged).
    bool ran = std::any_of(parts.begin(), parts.end(), [p](const RunPart& part) {
      return p < part.positions.size() && !part.positions[p].empty();
    });
    // A problem that did not run keeps an empty test list, so the search for gaps below finds
    // nothing missing in it.
    if (merged.problems[p].usable && ran) o.tests.resize(merged.problems[p].tests.size());
  }
  std::vector<std::vector<bool>> filled(merged.problems.size());
  for (std::size_t p = 0; p < merged.problems.size(); ++p) filled[p].assign(merged.outcomes[p].tests.size(), false);
  for (std::size_t k = 0; k < parts.size(); ++k) {
    RunPart& part = parts[k];
    const std::string named = k < paths.size() ? paths[k] + ": " : "";
    if (part.names != first.names) {
      return Diagnostic{"", 0, named + "does not hold the problems of " + (paths.empty() ? "the first part" : paths[0])};
    }
    for (std::size_t p = 0; p < part.outcomes.size(); ++p) {
      for (std::size_t i = 0; i < part.positions[p].size(); ++i) {
        std::size_t t = part.positions[p][i];
        // The position comes from the part file, so it is checked before it is used as an index.
        // In a problem of 5 tests, position 4 fits and is "test 5" in messages, while 5 is
        // refused, as is a position already filled.
        if (t >= filled[p].size() || filled[p][t]) {
          return Diagnostic{"", 0, named + "test " + std::to_string(t + 1) + " of problem " + merged.problems[p].name +
                   " is not in exactly one part"};
        }
        filled[p][t] = true;
        TestOutcome& to = merged.outcomes[p].tests[t];
        to = std::move(part.outcomes[p].tests[i]);
        // Points the outcome at the merged problem's own test, and must come before fits, which
        // reads through this pointer.
        to.test = &merged.problems[p].tests[t];
        if (!fits(to, merged.problems[p], merged.outcomes[p].resolved)) {
          return Diagnostic{"", 0, named + "test " + std::to_string(t + 1) + " of problem " + merged.problems[p].name +
                   ": its runs do not match the manifest's programs and their selection"};
        }
      }
    }
  }
  // The loop above refused duplicates; this one refuses gaps. Together they leave each expected
  // test filled exactly once.
  for (std::size_t p = 0; p < filled.size(); ++p)
    for (std::size_t t = 0; t < filled[p].size(); ++t)
      if (!filled[p][t]) {
        return Diagnostic{"", 0, "test " + std::to_string(t + 1) + " of problem " + merged.problems[p].name +
                 " is in no part"};
      }
  // Makes up for the settling that run_shard switched off. It has to wait until every test is in
  // its place.
  for (auto& o : merged.outcomes) settle_package_time_limit(o);
  return merged;
}

// Gives null when no part found anything. Of findings at runs 40 and 12, the one at 12 wins. The
// result points into the caller's vector, which must outlive it.
const StressPart* best_stress_part(const std::vector<StressPart>& parts) {
  const StressPart* best = nullptr;
  for (const auto& part : parts) {
    if (!part.found) continue;
    // Sizes only grow with the run number: the earliest run is the one the
    // whole search would have stopped at.
    if (!best || part.run < best->run) best = &part;
  }
  return best;
}

namespace {

// A shard's stored text, safe for a terminal: every line escaped.
std::string escaped_lines(const std::string& text) {
  std::string shown;
  for (const auto& line : lines(text)) shown += escape_controls(line) + "\n";
  return shown;
}

// A shard's stored JSON report, parsed and written again by us, so that
// nothing but well-formed JSON reaches the output.
std::optional<std::string> clean_json(const std::string& text) {
  // With exceptions turned off, nlohmann::json marks bad input as discarded instead of throwing.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return dump_json(j);
}

// Appends the merged finding's test to its manifest, as `stress --add` does
// unsharded; 1 (the finding) when it was added, else 2.
int add_merged_finding(const Problem& problem, const StressPart::Addition& add, bool json,
                       std::ostream& out, std::ostream& err) {
  if (Status added = append_to_manifest(problem.manifest, add.comment, add.line); !added) {
    err << "crosscheck: merge: " << escape_controls(added.diagnostic().message) << "\n";
    return 2;
  }
  // The manifest is read again so that the count includes the test just appended.
  Problem now = reload_problem(problem);
  if (!json)
    out << "added to " << show_bytes(problem.manifest, 200) << " as test #" << now.tests.size()
        << " (crosscheck run shows its row)\n";
  return 1;
}

// Returns 0 when no shard found anything, 1 for a finding, and 2 when a part is damaged or the
// finding's test cannot be added.
int merge_stress(const std::vector<std::string>& paths, const std::vector<nlohmann::json>& docs,
                 bool json, std::ostream& out, std::ostream& err) {
  auto fail = [&](const std::string& message) {
    err << "crosscheck: merge: " << message << "\n";
    return 2;
  };
  std::vector<StressPart> parts;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    auto part = stress_part_from_json(docs[i]);
    if (!part) return fail(paths[i] + ": damaged part file (" + part.diagnostic().message + ")");
    parts.push_back(std::move(*part));
  }
  const nlohmann::json& print = parts[0].header.fingerprint;
  if (!print.is_object() || !print.contains("problem") || !print.at("problem").is_object())
    return fail(paths[0] + ": damaged part file (no problem in its fingerprint)");
  auto problem = problem_of(print.at("problem"), print.at("problem").value("name", std::string()));
  if (!problem) return fail(problem.diagnostic().message);
  const StressPart* best = best_stress_part(parts);
  // Without a finding, the first part's report stands for the whole search.
  const StressPart& shown = best ? *best : parts[0];
  std::string report = shown.text;
  if (json) {
    auto cleaned = clean_json(shown.json);
    // parts was filled in the order of paths, so the distance of shown from the start of parts is
    // also the index of its path.
    if (!cleaned) return fail(paths[static_cast<std::size_t>(&shown - parts.data())] +
                              ": damaged part file (its JSON report is not JSON)");
    report = *cleaned;
  }
  out << (json ? report : escaped_lines(report));
  // The report goes out before the manifest is touched, so it is shown even if adding the test
  // then fails.
  out.flush();
  if (best && best->add) return add_merged_finding(*problem, *best->add, json, out, err);
  return best ? 1 : 0;
}

}  // namespace

// Headers are decoded and checked as a set before any part's full contents are. Failures return 2;
// otherwise the code comes from merge_stress or report_matrix.
int merge_command(const std::vector<std::string>& paths, ReportOptions options,
                  const std::string& command_line, std::ostream& out, std::ostream& err) {
  auto fail = [&](const std::string& message) {
    err << "crosscheck: merge: " << message << "\n";
    return 2;
  };
  std::vector<nlohmann::json> docs;
  std::vector<PartHeader> headers;
  for (const auto& path : paths) {
    auto doc = read_part_file(path);
    if (!doc) return fail(path + ": " + doc.diagnostic().message);
    auto header = part_header(*doc);
    if (!header) return fail(path + ": not a part file (" + header.diagnostic().message + ")");
    headers.push_back(std::move(*header));
    docs.push_back(std::move(*doc));
  }
  if (Status shards = check_shards(paths, headers); !shards) return fail(shards.diagnostic().message);
  // Decoding and merging can still throw on contents of the wrong type or shape; that too ends as
  // a damaged part and a return of 2.
  try {
    if (headers[0].kind == "stress") return merge_stress(paths, docs, options.json, out, err);
    std::vector<RunPart> parts;
    for (std::size_t i = 0; i < docs.size(); ++i) {
      auto part = run_part_from_json(docs[i]);
      if (!part) return fail(paths[i] + ": damaged part file (" + part.diagnostic().message + ")");
      parts.push_back(std::move(*part));
    }
    docs.clear();
    auto merged = merge_run_parts(std::move(parts), paths);
    if (!merged) return fail(merged.diagnostic().message);
    // Uses the folders the shards recorded, which check_shards found equal in all parts, together
    // with the command line passed in.
    options.header = html_header(headers[0].bin_dir, headers[0].problems_dir, command_line);
    return report_matrix(merged->outcomes, options, out, err);
  } catch (const std::exception& e) {
    return fail(std::string("damaged part file (") + e.what() + ")");
  }
}

}  // namespace crosscheck
