/*
 * Builds a Problem from a package folder. problem.yaml is read first, because its constants, type
 * and validator flags steer the later steps; if it cannot be read as a mapping, the rest is
 * skipped. Then the tests, groups, test settings, included files, submissions and validators are
 * added in turn, all into the one Problem that is moved out at the end, so a reader serves a
 * single read. Faults are collected as errors and warnings while reading goes on, and usable is
 * cleared for a package that cannot be run.
 */
#include "problem/package_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "problem/language.h"
#include "problem/package_data.h"
#include "problem/package_groups.h"
#include "problem/missing_toolchains.h"
#include "problem/package_programs.h"
#include "problem/package_submissions.h"
#include "problem/package_test_config.h"
#include "problem/package_yaml.h"
#include "problem/path_within.h"
#include "problem/text.h"
#include "problem/time_limit.h"

namespace crosscheck {
namespace fs = std::filesystem;

// A folder is told to be a package by its problem.yaml alone; a file system error counts as no.
bool holds_package(const std::string& dir) {
  std::error_code ec;
  return fs::is_regular_file(fs::path(dir) / "problem.yaml", ec);
}

namespace {

// Keys of problem.yaml that describe the problem without changing a run.
constexpr const char* kDescriptive[] = {
    "name",        "uuid",          "version",  "credits",     "source",    "license",
    "rights_owner", "embargo_until", "keywords", "author",
    "source_url"};

// The limits that are numbers above 0, and where each goes.
struct NumberLimit {
  const char* key;
  // A pointer to member lets limits() store each of these keys through one branch; a further plain
  // limit needs a row in the table below and its field.
  std::optional<double> PackageLimits::*field;
};
constexpr NumberLimit kNumberLimits[] = {
    {"output", &PackageLimits::output_mib},
    {"code", &PackageLimits::code_kib},
    {"compilation_time", &PackageLimits::compilation_time},
    {"compilation_memory", &PackageLimits::compilation_memory},
    {"validation_time", &PackageLimits::validation_time},
    {"validation_memory", &PackageLimits::validation_memory},
    {"validation_output", &PackageLimits::validation_output},
};

// Comparing a std::string with a const char* compares the characters, not the addresses.
bool listed(const std::string& key, const auto& list) {
  return std::find_if(std::begin(list), std::end(list), [&](const char* k) { return key == k; }) !=
         std::end(list);
}

class PackageReader {
 public:
  PackageReader(const std::string& dir, const std::string& name) {
    p_.name = name;
    p_.dir = dir;
    p_.manifest = (fs::path(dir) / "problem.yaml").string();
    p_.from_package = true;
    p_.validator_convention = ExitConvention::Package;
  }

  // The order of the steps matters: groups are made from the tests, and find_constant_programs
  // goes through p_.defined, so it has to follow the readers of the validators, which add to it.
  Problem read() {
    if (!read_problem_yaml()) {
      p_.usable = false;
      return std::move(p_);
    }
    read_package_data(&p_);
    read_package_groups(&p_, scoring_);
    read_package_test_configs(&p_, validator_flags_);
    read_included_files();
    read_package_submissions(&p_);
    read_input_validators();
    read_output_validator();
    find_constant_programs();
    look_at_statements();
    // A member is not moved by a plain return, so without std::move the whole Problem would be
    // copied.
    return std::move(p_);
  }

 private:
  std::string at(int line) const {
    return escape_controls(p_.manifest) + (line ? ":" + std::to_string(line) : "") + ": ";
  }
  std::string show(const std::string& rel) const {
    return escape_controls((fs::path(p_.dir) / rel).string());
  }

  bool read_problem_yaml() {
    auto text = read_yaml_file(p_.manifest);
    if (!text) {
      p_.errors.push_back(at(0) + "unreadable, or larger than " + std::to_string(kMaxYamlBytes) + " bytes");
      return false;
    }
    auto doc = parse_yaml(*text);
    if (!doc) {
      p_.errors.push_back(diagnostic_text({escape_controls(p_.manifest), doc.diagnostic().line, doc.diagnostic().message}));
      return false;
    }
    if (!doc->is_map()) {
      p_.errors.push_back(at(0) + "must be a mapping of keys (problem_format_version, name, ...)");
      return false;
    }
    // Looked up ahead of the loop because limits() picks its default multipliers by legacy_, and
    // the version may stand below the limits in the file.
    if (const YamlNode* version = doc->find("problem_format_version"))
      legacy_ = version->is_scalar() && (version->text == "legacy" || version->text == "legacy-icpc");
    for (const auto& [key, value] : doc->map) {
      if (key == "problem_format_version") format_version(value);
      else if (key == "type") type(value);
      else if (key == "limits") limits(value);
      else if (key == "validator_flags") validator_flags(value);
      else if (key == "validation") validation(value);
      else if (key == "constants") constants(value);
      else if (key == "languages") languages(value);
      else if (key == "allow_file_writing") allow_file_writing(value);
      else if (key == "grading")
        p_.warnings.push_back(at(value.line) + "'grading' is not applied: scores are the sum of the groups' scores, highest best");
      else if (!listed(key, kDescriptive))
        p_.warnings.push_back(at(value.line) + "unknown key '" + escape_controls(key) + "': left aside");
    }
    // Settled only after the loop, since type and limits may come in either order. A multi-pass
    // problem without a given number has 2 passes; any other keeps validation_passes as it was.
    if (multi_pass_) p_.validation_passes = passes_given_ ? passes_given_ : 2;
    else if (passes_given_) p_.warnings.push_back(at(0) + "limits.validation_passes is only for type multi-pass: left aside");
    // Without a time_limit the limit comes from the submissions' times.
    if (!p_.time_limit && !p_.derived_time_limit)
      p_.derived_time_limit = legacy_ ? TimeMultipliers{5.0, 2.0, 1.0} : TimeMultipliers{};
    return true;
  }

  // Legacy: words passed to the output validator (the default one too) before any of a test's own.
  void validator_flags(const YamlNode& v) {
    // A key without a value is taken as no flags. push_back returns nothing, so returning it is a
    // short way to report and leave; the functions below do the same.
    if (!v.is_scalar() && v.kind != YamlNode::Kind::Null)
      return p_.errors.push_back(at(v.line) + "validator_flags must be a string of words");
    for (auto w : words(v.text)) validator_flags_.emplace_back(w);
  }

  // `constants`: a name to a scalar, or to a mapping with `value` and variants.
  void constants(const YamlNode& v) {
    if (!v.is_map()) return p_.errors.push_back(at(v.line) + "'constants' must map names to values");
    for (const auto& [name, value] : v.map) {
      const std::string here = at(value.line) + "constant '" + escape_controls(name) + "'";
      if (!is_constant_name(name)) {
        p_.errors.push_back(here + ": a name is letters, digits and '_', not starting with a digit");
        continue;
      }
      PackageConstant c;
      c.name = name;
      if (value.is_scalar()) {
        // Both forms put the plain value first in variants; the comparison of variants below
        // relies on that through front().
        c.variants.emplace_back("value", value.text);
      } else if (value.is_map() && value.find("value") && value.find("value")->is_scalar()) {
        c.variants.emplace_back("value", value.find("value")->text);
        for (const auto& [variant, text] : value.map) {
          if (variant == "value") continue;
          if (!text.is_scalar() || !is_constant_name(variant)) {
            // Only the bad variant is dropped; the constant and its other variants stay.
            p_.errors.push_back(here + ": variant '" + escape_controls(variant) + "' must be a name with a text");
            continue;
          }
          c.variants.emplace_back(variant, text.text);
          // The message dereferences number_written without a test, so variant_disagrees may be
          // true only for a text that reads as a number.
          if (variant_disagrees(c.variants.front().second, text.text))
            p_.warnings.push_back(at(text.line) + "constant '" + escape_controls(name) + "': variant '" +
                                  escape_controls(variant) + "' (" + escape_controls(shorten(text.text, 40)) +
                                  ") reads as " + number_text(*number_written(text.text)) + ", not as its value " +
                                  escape_controls(shorten(c.variants.front().second, 40)) + ": replaced as written");
        }
      } else {
        p_.errors.push_back(here + " must be a number or a text, or a mapping with 'value'");
        continue;
      }
      // Reached only by a constant with a good name and a value; the faulty ones have left through
      // continue.
      p_.constants.push_back(std::move(c));
    }
  }

  // Legacy: `default`, or `custom` with `score` and `interactive`.
  void validation(const YamlNode& v) {
    for (auto w : words(v.text))
      if (w == "interactive") {
        p_.errors.push_back(at(v.line) + "problems validated 'custom interactive' cannot run here yet (only pass-fail and scoring)");
        p_.usable = false;
      }
  }

  // Which languages may solve the problem: every submission here runs whatever its language.
  void languages(const YamlNode& v) {
    if (v.is_scalar() && v.text == "all") return;
    p_.warnings.push_back(at(v.line) + "'languages' is not applied: every submission runs, whatever its language");
  }

  // Runs may always write in their own working folder; a package that forbids it is told so.
  void allow_file_writing(const YamlNode& v) {
    if (v.is_scalar() && v.text == "true") return;
    p_.warnings.push_back(at(v.line) + "'allow_file_writing: " + escape_controls(v.text) +
                          "' is not applied: submissions may write files in their working folder");
  }

  void format_version(const YamlNode& v) {
    static const char* known[] = {"2025-09", "2023-07-draft", "2023-07", "legacy", "legacy-icpc"};
    // An unknown version is only warned about: legacy_ stays false, and the package is read by the
    // rules of the newer format.
    if (!v.is_scalar() || !listed(v.text, known))
      p_.warnings.push_back(at(v.line) + "problem_format_version '" + escape_controls(v.text) +
                            "' is not one crosscheck knows (2025-09, 2023-07-draft, legacy): read as 2025-09");
  }

  // Takes a string of words or a list, and types add up: "scoring interactive" sets both flags. An
  // unknown type does not end the loop, so each one is reported.
  void type(const YamlNode& v) {
    std::vector<std::string> types;
    if (v.is_scalar()) {
      for (auto w : words(v.text)) types.emplace_back(w);
    } else if (v.is_seq()) {
      for (const auto& t : v.seq) types.push_back(t.text);
    }
    for (const auto& t : types) {
      // pass-fail needs no flag, being what is left when none of the others is set.
      if (t == "pass-fail") continue;
      if (t == "multi-pass") {
        multi_pass_ = true;
        continue;
      }
      if (t == "interactive") {
        p_.interactive = true;
        continue;
      }
      if (t == "scoring") {
        scoring_ = true;
        continue;
      }
      p_.errors.push_back(at(v.line) + "problems of type '" + escape_controls(t) +
                          "' cannot run here yet (only pass-fail, scoring, interactive and multi-pass)");
      p_.usable = false;
    }
  }

  // Null tells limits() that the key is unknown, and it then warns.
  static const NumberLimit* number_limit(const std::string& key) {
    for (const auto& n : kNumberLimits)
      if (key == n.key) return &n;
    return nullptr;
  }

  // A positive number of a limits key, or nullopt after an error.
  std::optional<double> positive(const YamlNode& value, const std::string& key) {
    // parse_time_limit serves as the parser for every positive number here, which is why sizes and
    // multipliers share the upper bound of a time.
    if (value.is_scalar())
      if (auto number = parse_time_limit(value.text)) return *number;
    p_.errors.push_back(at(value.line) + key + " must be a number above 0 and at most 86400");
    return std::nullopt;
  }

  void time_multipliers(const YamlNode& v, TimeMultipliers* m) {
    if (!v.is_map()) return p_.errors.push_back(at(v.line) + "limits.time_multipliers must be a mapping");
    for (const auto& [key, value] : v.map) {
      // field points into the caller's multipliers, or is null for an unknown key. After a bad
      // number it is not written to, so the default stays.
      double* field = key == "ac_to_time_limit"    ? &m->ac_to_time_limit
                      : key == "time_limit_to_tle" ? &m->time_limit_to_tle
                                                   : nullptr;
      if (!field) {
        p_.warnings.push_back(at(value.line) + "unknown time multiplier '" + escape_controls(key) + "': left aside");
        continue;
      }
      if (auto number = positive(value, "limits.time_multipliers." + key)) *field = *number;
    }
  }

  // limits.validation_passes: an integer of at least 2.
  void validation_passes(const YamlNode& v) {
    int passes = 0;
    const std::string& text = v.text;
    // from_chars stops at the first character that does not fit and sets ec on overflow. For "2.5"
    // it reads 2 and stops at the dot, so end is not the end of the text and the value is refused;
    // a leading space or '+' fails too.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), passes);
    if (!v.is_scalar() || ec != std::errc() || end != text.data() + text.size() || passes < 2) {
      p_.errors.push_back(at(v.line) + "limits.validation_passes must be an integer of at least 2, not '" +
                          escape_controls(shorten(text, 40)) + "'");
      p_.usable = false;
      return;
    }
    passes_given_ = passes;
  }

  void limits(const YamlNode& v) {
    if (!v.is_map()) return p_.errors.push_back(at(v.line) + "'limits' must be a mapping");
    // Gathered in a local first, because whether the multipliers are needed is known only once all
    // keys are read.
    TimeMultipliers multipliers;
    // Legacy packages: the limit is time_multiplier (5) x the slowest accepted
    // run, and a too-slow submission must need time_safety_margin (2) x it.
    if (legacy_) multipliers = TimeMultipliers{5.0, 2.0, 1.0};
    for (const auto& [key, value] : v.map) {
      if (key == "time_limit") {
        auto seconds = value.is_scalar() ? parse_time_limit(value.text)
                                         : Result<double>(Diagnostic{"", 0, "must be a number"});
        if (!seconds) p_.errors.push_back(at(value.line) + "limits.time_limit: " + seconds.diagnostic().message);
        else p_.time_limit = *seconds;
      } else if (key == "memory") {
        // The empty Diagnostic is never shown; it only marks a failure, and the message below
        // covers both a bad number and one under 1.
        auto mib = value.is_scalar() ? parse_time_limit(value.text) : Result<double>(Diagnostic{});
        if (!mib || *mib < 1) p_.errors.push_back(at(value.line) + "limits.memory must be a number of MiB, at least 1");
        else p_.memory_limit = *mib;
      } else if (key == "time_multipliers") {
        time_multipliers(value, &multipliers);
      } else if (key == "time_multiplier" || key == "time_safety_margin") {
        // The conditional yields the field itself, not a copy, so the assignment goes to the
        // multiplier the key names. These two are the legacy spellings of the keys in
        // time_multipliers.
        if (auto number = positive(value, "limits." + key))
          (key == "time_multiplier" ? multipliers.ac_to_time_limit : multipliers.time_limit_to_tle) = *number;
      } else if (key == "validation_passes") {
        validation_passes(value);
      } else if (key == "time_resolution") {
        if (auto number = positive(value, "limits.time_resolution")) multipliers.resolution = *number;
      } else if (const NumberLimit* n = number_limit(key)) {
        if (auto number = positive(value, "limits." + key)) p_.package_limits.*(n->field) = *number;
      } else {
        p_.warnings.push_back(at(value.line) + "unknown limit '" + escape_controls(key) + "': left aside");
      }
    }
    // A given time_limit wins and the multipliers are then left unused. If it was given but
    // malformed, p_.time_limit is still empty and the limit is derived like in a package without
    // one.
    if (!p_.time_limit) p_.derived_time_limit = multipliers;
    else if (!legacy_) check_resolution(v, *p_.time_limit, multipliers.resolution);
  }

  // The format asks a given time_limit to be a multiple of time_resolution.
  void check_resolution(const YamlNode& limits, double limit, double resolution) {
    // The quotient is compared with the nearest whole number under a tolerance, since decimal
    // fractions are not exact: 0.3 / 0.1 comes out just below 3 and must pass. For a limit of 2.5
    // and a resolution of 1 the distance is 0.5, which is reported. The tolerance grows with the
    // number of steps, as the rounding error does.
    double steps = limit / resolution;
    if (std::abs(steps - std::round(steps)) <= 1e-6 * std::max(1.0, steps)) return;
    // The warning points at the time_limit line where there is one, else at the limits.
    const YamlNode* at_key = limits.find("time_limit");
    p_.warnings.push_back(at(at_key ? at_key->line : limits.line) + "limits.time_limit " + fmt_number(limit) +
                          " is not a multiple of limits.time_resolution " + fmt_number(resolution) +
                          ", as the package format asks: the runs are judged by " + fmt_number(limit) + " s");
  }
  static std::string number_text(long double x) {
    char text[48];
    // The L in the format must go with the long double argument.
    std::snprintf(text, sizeof text, "%.15Lg", x);
    return text;
  }
  static std::string fmt_number(double x) {
    char text[32];
    // %g drops trailing zeros, so 2.5 is shown as "2.5" and 2 as "2".
    std::snprintf(text, sizeof text, "%g", x);
    return text;
  }

  // Each file or folder of input_validators/ (input_format_validators/ in
  // older packages) is a validator: a valid input must pass every one, an
  // invalid one be rejected by one at least. One we cannot run is named and
  // left aside.
  // include/default/ and include/LANGUAGE/: files added to every submission
  // of the language (a symbolic link that leads out of the package is left out).
  void read_included_files() {
    std::error_code ec;
    fs::path base = fs::canonical(p_.dir, ec);
    // With ec given, a missing include folder yields an empty range instead of an exception, so a
    // package without one passes through.
    for (const auto& folder : fs::directory_iterator(fs::path(p_.dir) / "include", ec)) {
      std::string code = folder.path().filename().string();
      if (!folder.is_directory(ec)) continue;
      if (code != "default" && !language_by_code(code)) {
        p_.warnings.push_back(show("include/" + code) + ": no language has the code '" + escape_controls(code) + "': left aside");
        continue;
      }
      std::vector<std::pair<std::string, std::string>> files;
      for (const auto& e : fs::recursive_directory_iterator(folder.path(), ec)) {
        // At most 1000 files are taken from each folder.
        if (!e.is_regular_file(ec) || files.size() == 1000) continue;
        fs::path real = fs::canonical(e.path(), ec);
        // The resolved path is compared, so a link is judged by where it leads and not by where it
        // lies.
        if (ec || !is_strictly_below(base, real)) {
          p_.warnings.push_back(show(fs::relative(e.path(), p_.dir, ec).string()) + ": leads out of the package: left aside");
          continue;
        }
        // The first path is relative to the language's folder, the second is the resolved file.
        files.emplace_back(fs::relative(e.path(), folder.path(), ec).string(), real.string());
        note_constants_of_included(real.string(), fs::relative(e.path(), p_.dir, ec).string());
      }
      // Directory order is not fixed; the two sorts make the result the same on each machine.
      std::sort(files.begin(), files.end());
      p_.included.emplace_back(code, std::move(files));
    }
    std::sort(p_.included.begin(), p_.included.end());
  }

  // An included file that holds constant sequences is copied with them
  // replaced when a submission is built; each undefined one is said.
  void note_constants_of_included(const std::string& real, const std::string& rel) {
    std::error_code ec;
    // Files over the limit are not searched for constants, but they stay among the included ones.
    // On failure file_size returns the largest value, so the size test holds then too.
    if (fs::file_size(real, ec) > kMaxYamlBytes || ec) return;
    Result<std::string> text = read_yaml_file(real);
    if (!text || !has_constant_sequence(*text)) return;
    // The replaced text is thrown away: the call is made for its warnings about undefined
    // constants.
    with_constants(*text, p_.constants, show(rel), &p_.warnings);
    p_.constant_included.push_back(real);
  }

  // statement/problem.LANG.md and .tex: crosscheck shows no statement, so
  // their constants are only checked: each undefined one is said, and that
  // the defined ones are not replaced here, in one line.
  void look_at_statements() {
    std::vector<std::string> with_constants_in;
    std::error_code base_ec;
    const fs::path base = fs::canonical(p_.dir, base_ec);
    // sorted gives an empty list for a missing folder, so no check is needed before.
    for (const auto& entry : sorted(fs::path(p_.dir) / "statement")) {
      const std::string name = entry.filename().string();
      const bool latex = name.ends_with(".tex");
      std::error_code ec;
      if ((!latex && !name.ends_with(".md")) || name[0] == '.' || !fs::is_regular_file(entry, ec)) continue;
      fs::path real = fs::canonical(entry, ec);
      if (ec || base_ec || !is_strictly_below(base, real)) {
        p_.warnings.push_back(show("statement/" + name) + ": leads out of the package: its constants are not checked");
        continue;
      }
      Result<std::string> text = read_yaml_file(real.string());
      if (!text) {
        p_.warnings.push_back(show("statement/" + name) + ": unreadable, or larger than " +
                              std::to_string(kMaxYamlBytes) + " bytes: its constants are not checked");
        continue;
      }
      // Set by a single defined constant; the loop still goes on, so that every undefined one is
      // reported.
      bool uses = false;
      for (const auto& sequence : statement_sequences(*text, latex, p_.constants)) {
        if (sequence.defined) uses = true;
        else p_.warnings.push_back(show("statement/" + name) + ": '" + escape_controls(sequence.written) +
                                   "' names no constant: left as it is");
      }
      if (uses) with_constants_in.push_back(name);
    }
    // Undefined constants have had their own warnings by now; without a defined one there is
    // nothing to sum up.
    if (with_constants_in.empty()) return;
    std::string names;
    for (const auto& n : with_constants_in) names += (names.empty() ? "" : ", ") + escape_controls(n);
    p_.warnings.push_back(show("statement") + ": the constants of " + names +
                          " are not replaced: crosscheck shows no statement (a judge replaces them)");
  }

  void read_input_validators() {
    std::string folder = "input_validators";
    std::error_code ec;
    // The older folder name counts only when the newer folder is missing; if both exist, the older
    // one is not looked at.
    if (!fs::is_directory(fs::path(p_.dir) / folder, ec) &&
        fs::is_directory(fs::path(p_.dir) / "input_format_validators", ec))
      folder = "input_format_validators";
    if (!fs::is_directory(fs::path(p_.dir) / folder, ec)) {
      p_.warnings.push_back(show("input_validators") + ": none: the inputs are not validated");
      return;
    }
    for (const auto& entry : sorted(fs::path(p_.dir) / folder)) {
      std::string rel = folder + "/" + entry.filename().string();
      // Hidden entries are no programs and are skipped without a message.
      if (entry.filename().string()[0] == '.') continue;
      PackageProgram program = package_program(p_.dir, rel);
      // Only a warning, unlike for the output validator: the inputs can still be checked by the
      // other validators.
      if (program.file.empty()) {
        note_missing_package(&p_, program);
        p_.warnings.push_back(show(rel) + ": " + program.why + ": crosscheck goes on without it");
        continue;
      }
      // The path in the package is also the name of the program, and validator and more_validators
      // refer to it by that name. The first runnable one in sorted order becomes validator.
      define(rel, program.file);
      if (p_.validator.empty()) p_.validator = rel;
      else p_.more_validators.push_back(rel);
    }
  }

  void read_output_validator() {
    std::error_code ec;
    std::string rel;
    // output_validator/ is itself the program, while output_validators/ holds it one level down;
    // hence the count of entries in the second case only.
    if (fs::is_directory(fs::path(p_.dir) / "output_validator", ec)) {
      rel = "output_validator";
    } else if (fs::is_directory(fs::path(p_.dir) / "output_validators", ec)) {
      auto entries = sorted(fs::path(p_.dir) / "output_validators");
      std::erase_if(entries, [](const fs::path& e) { return e.filename().string()[0] == '.'; });
      if (entries.size() != 1) {
        p_.errors.push_back(show("output_validators") + ": must hold exactly one output validator");
        return;
      }
      rel = "output_validators/" + entries[0].filename().string();
    }
    // Read before the branches because the default validator gets these arguments too.
    std::vector<std::string> args = output_validator_args();
    // The default validator can neither write a next pass nor interact, so both types stop here
    // without one of the package's own.
    if (rel.empty() && p_.validation_passes) {
      p_.errors.push_back(at(0) + "type: multi-pass needs an output validator (output_validator/) to write nextpass.in");
      p_.usable = false;
      return;
    }
    if (rel.empty() && p_.interactive) {
      p_.errors.push_back(at(0) + "type: interactive needs an output validator (output_validator/) to interact with");
      p_.usable = false;
      return;
    }
    if (rel.empty()) {
      p_.default_output_validator = true;
      p_.default_validator_args = std::move(args);
      return;
    }
    PackageProgram program = package_program(p_.dir, rel);
    if (program.file.empty()) {
      note_missing_package(&p_, program);
      // An error and not a warning, as this is the only program that can judge the package's
      // outputs.
      p_.errors.push_back(show(rel) + ": " + program.why + ": no output can be judged");
      return;
    }
    // Defined under a fixed name whichever folder it came from; checker starts with that name,
    // followed by the arguments.
    define("output_validator", program.file);
    p_.checker = {"output_validator"};
    p_.checker.insert(p_.checker.end(), args.begin(), args.end());
    p_.checker_convention = ExitConvention::Package;
  }

  // output_validator_args of data/test_group.yaml (testdata.yaml in
  // 2023-07 packages), else of data/secret/'s: a list, or one string of words.
  std::vector<std::string> output_validator_args() {
    // The first of these files that exists settles the arguments, and the later ones are not
    // opened.
    for (const char* rel : {"data/test_group.yaml", "data/testdata.yaml", "data/secret/test_group.yaml",
                            "data/secret/testdata.yaml"}) {
      std::error_code ec;
      if (!fs::is_regular_file(fs::path(p_.dir) / rel, ec)) continue;
      auto text = read_yaml_file((fs::path(p_.dir) / rel).string());
      std::string where = show(rel);
      if (!text) {
        p_.errors.push_back(where + ": unreadable, or too large");
        return {};
      }
      std::string replaced = with_constants(*text, p_.constants, where, &p_.warnings);
      auto doc = parse_yaml(replaced);
      if (!doc) {
        p_.errors.push_back(diagnostic_text({where, doc.diagnostic().line, doc.diagnostic().message}));
        return {};
      }
      if (!doc->is_map()) return {};
      // The flags of problem.yaml come first: with validator_flags "a b" and output_validator_args
      // "c" the result is a, b, c.
      std::vector<std::string> args = validator_flags_;
      for (const auto& [key, value] : doc->map) {
        std::string line = where + ":" + std::to_string(value.line) + ": ";
        if (key == "output_validator_args") {
          if (value.is_seq()) {
            for (const auto& a : value.seq) args.push_back(a.text);
          } else if (value.is_scalar()) {
            for (auto w : words(value.text)) args.emplace_back(w);
          }
        } else if (key == "output_validator_flags") {
          for (auto w : words(value.text)) args.emplace_back(w);
        } else if (!is_group_key(key) && !is_test_config_key(key)) {
          p_.warnings.push_back(line + "'" + escape_controls(key) + "' is not applied yet");
        }
      }
      return args;
    }
    // None of the files exists, so only the flags of problem.yaml remain.
    return validator_flags_;
  }

  // The programs whose files hold constant sequences; each undefined one is said.
  void find_constant_programs() {
    for (const ProgramDef& def : p_.defined) {
      bool holds = false;
      // A folder program can have several files; all are read even after the first hit, so that
      // each undefined constant is reported, while the program is listed once.
      for (const std::string& rel : package_program_files(p_.dir, def.file)) {
        Result<std::string> text = read_yaml_file((fs::path(p_.dir) / rel).string());
        if (!text || !has_constant_sequence(*text)) continue;
        with_constants(*text, p_.constants, show(rel), &p_.warnings);
        holds = true;
      }
      if (holds) p_.constant_programs.push_back(def.name);
    }
  }

  void define(const std::string& name, const std::string& file) {
    ProgramDef def;
    def.name = name;
    def.file = file;
    p_.defined.push_back(std::move(def));
  }

  // A folder that cannot be opened gives an empty list, and at most 1000 entries are taken.
  // Sorting fixes which validator comes first and the order of the messages.
  static std::vector<fs::path> sorted(const fs::path& dir) {
    std::vector<fs::path> all;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      if (all.size() >= 1000) break;
      all.push_back(e.path());
    }
    std::sort(all.begin(), all.end());
    return all;
  }

  Problem p_;
  bool scoring_ = false;  // `type: scoring`
  bool multi_pass_ = false;  // `type: multi-pass`
  int passes_given_ = 0;     // limits.validation_passes; 0: not given
  bool legacy_ = false;   // problem_format_version legacy
  // Goes to read_package_test_configs as well as to output_validator_args.
  std::vector<std::string> validator_flags_;  // legacy problem.yaml's
};

}  // namespace

Problem load_package(const std::string& dir, const std::string& name) {
  // The reader lives only for this call, as read() empties it.
  return PackageReader(dir, name).read();
}

}  // namespace crosscheck
