/*
 * Turns a package's data folder into tests, output cases and sample conversations on the problem.
 * After checks on the folder itself, five known subfolders are walked in a fixed order; each file
 * found is sorted by its ending, and a test's companions are checked before the test is added.
 * Trouble is reported as an error or warning on the problem, and reading goes on wherever the rest
 * can still be used. One entry count is shared by the whole walk.
 */
#include "problem/package_data.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "problem/test_file.h"
#include "problem/text.h"

namespace crosscheck {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxDataFiles = 200000;
constexpr int kMaxDataDepth = 16;

enum class Kind { Sample, Secret, InvalidInput, InvalidOutput, ValidOutput };

struct Folder {
  const char* name;
  Kind kind;
};

// The order here is the order of the walk, so samples are numbered before secret tests.
constexpr Folder kFolders[] = {{"sample", Kind::Sample},
                               {"secret", Kind::Secret},
                               {"invalid_input", Kind::InvalidInput},
                               {"invalid_output", Kind::InvalidOutput},
                               {"valid_output", Kind::ValidOutput}};

// Files of the data folders that are not tests but belong there.
bool known_companion(const std::string& ext) {
  for (const char* e : {".ans", ".out", ".yaml", ".files", ".desc", ".hint", ".png", ".jpg",
                        ".jpeg", ".svg", ".interaction", ".args", ".txt", ".md"})
    if (ext == e) return true;
  return false;
}

// The .in or .ans a sample shows or offers for download instead of its own.
bool shown_or_downloaded_instead(const std::string& name) {
  // Compares the end of the name because a path's extension is only its last part: for
  // `1.in.statement` that is `.statement`.
  for (const char* e : {".in.statement", ".ans.statement", ".in.download", ".ans.download"})
    if (name.ends_with(e)) return true;
  return false;
}

class DataReader {
 public:
  explicit DataReader(Problem* p) : p_(*p) {}

  void read() {
    fs::path data = fs::path(p_.dir) / "data";
    std::error_code ec;
    if (!fs::is_directory(data, ec)) return error("data", "no data/ folder: the package has no tests");
    if (leads_out("data")) return error("data", "a symbolic link leading out of the package: no tests are read");
    std::set<std::string> known;
    for (const auto& f : kFolders) known.insert(f.name);
    for (const auto& e : sorted_entries(data)) {
      std::string name = e.filename().string();
      // Other names are only reported; the walk below starts from the known folders, so their
      // contents are not read.
      if (!known.count(name) && name != "test_group.yaml" && name != "testdata.yaml" && name[0] != '.')
        warn("data/" + name, "not a folder of the package format (sample, secret, invalid_input, "
                             "invalid_output, valid_output): left aside");
    }
    if (!fs::is_directory(data / "secret", ec)) error("data/secret", "missing: a package needs secret tests");
    for (const auto& f : kFolders) walk("data/" + std::string(f.name), f.kind, 0);
  }

 private:
  void error(const std::string& rel, const std::string& message) {
    p_.errors.push_back(show(rel) + ": " + message);
  }
  void warn(const std::string& rel, const std::string& message) {
    p_.warnings.push_back(show(rel) + ": " + message);
  }
  // A link whose target (resolved) is not inside the package's folder.
  bool leads_out(const std::string& rel) const {
    std::error_code ec;
    fs::path package = fs::weakly_canonical(p_.dir, ec);
    fs::path target = fs::weakly_canonical(fs::path(p_.dir) / rel, ec);
    if (ec) return true;
    // Compares path component by component; the target is inside if the package's components run
    // out first. For `/p/a` and `/p/ab/x` the second components differ, though a plain string
    // prefix would match. A target that cannot be resolved, or is the package folder itself,
    // counts as leading out.
    auto [end, _] = std::mismatch(package.begin(), package.end(), target.begin(), target.end());
    return end != package.end() || target == package;
  }
  std::string show(const std::string& rel) const {
    return escape_controls((fs::path(p_.dir) / rel).string());
  }

  std::vector<fs::path> sorted_entries(const fs::path& dir) {
    std::vector<fs::path> entries;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      // Past the limit, the entries gathered so far are still returned and used, while later
      // folders come back empty because the count is already over.
      if (++files_ > kMaxDataFiles) {
        if (!too_many_) error("data", "more than " + std::to_string(kMaxDataFiles) + " files");
        too_many_ = true;
        break;
      }
      entries.push_back(e.path());
    }
    // Directory order is unspecified, so sorting is what keeps the test numbers the same from run
    // to run.
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  // Every .in below rel, sub-folders in the same order as files.
  void walk(const std::string& rel, Kind kind, int depth) {
    std::error_code ec;
    fs::path dir = fs::path(p_.dir) / rel;
    // Looks at the link itself rather than its target, as the link checks below need. An absent
    // folder is passed over silently here; a missing `secret` has already been reported by the
    // caller.
    auto status = fs::symlink_status(dir, ec);
    if (ec || !fs::exists(status)) return;
    if (fs::is_symlink(status) && leads_out(rel))
      return error(rel, "a symbolic link leading out of the package: left aside");
    if (fs::is_symlink(status)) return warn(rel, "a symbolic link to a folder: left aside");
    if (!fs::is_directory(status)) return warn(rel, "not a folder: left aside");
    if (depth > kMaxDataDepth) return error(rel, "folders nested too deep");
    for (const auto& e : sorted_entries(dir)) {
      std::string name = e.filename().string();
      std::string child = rel + "/" + name;
      std::string ext = e.extension().string();
      if (name.empty()) continue;
      // Comes before the folder check, so hidden folders are not searched either.
      if (name[0] == '.') {
        // Hidden files stay unread; one that looks like a test is named.
        if (name.ends_with(".in") || name.ends_with(".ans"))
          warn(child, "a hidden name (starting with '.'): not a test, left aside");
        continue;
      }
      // A link to a folder is no directory by this status, so it is judged by its ending like a
      // file and cannot lead the walk in circles.
      auto st = fs::symlink_status(e, ec);
      if (fs::is_directory(st)) {
        if (ext == ".in") warn(child, "a folder, not a test file: searched for tests as a folder");
        walk(child, kind, depth + 1);
        continue;
      }
      if (ext == ".in") {
        add(child, kind);
      } else if (ext == ".ans" && !fs::exists(fs::symlink_status(e.parent_path() / (e.stem().string() + ".in"), ec))) {
        // An answer whose `.in` exists falls through without a message, since the test picks it up
        // from the `.in` side.
        warn(child, "an answer without its .in: left aside");
      } else if (ext == ".interaction" && kind == Kind::Sample) {
        add_interaction(child);
      } else if (!known_companion(ext) && !shown_or_downloaded_instead(name)) {
        warn(child, "neither a test (.in) nor a file that goes with one: left aside");
      }
    }
  }

  // The file beside a test's .in with another ending, checked to stay in
  // the package; "" after an error when it is missing or unusable.
  std::string companion(const std::string& in, const std::string& ext) {
    // Expects a path ending in `.in` and swaps those three characters: `data/secret/1.in` with
    // `.ans` gives `data/secret/1.ans`.
    std::string path = in.substr(0, in.size() - 3) + ext;
    Result<std::string> checked = check_test_file(p_.dir, path);
    if (checked) return path;
    const std::string& why = checked.diagnostic().message;
    // Depends on the wording of the file check's message. A missing companion is reported against
    // the `.in`, an unusable one against its own path.
    if (why.starts_with("missing"))
      error(in, "no " + ext + " file beside it (" + path + "): the test is left out");
    else
      error(path, escape_controls(why) + ": the test is left out");
    return "";
  }

  void add(const std::string& in, Kind kind) {
    if (Result<std::string> checked = check_test_file(p_.dir, in); !checked)
      return error(in, escape_controls(checked.diagnostic().message) + ": the test is left out");
    if (kind == Kind::InvalidOutput || kind == Kind::ValidOutput) {
      OutputCase c;
      c.input = in;
      c.answer = companion(in, ".ans");
      // Fetched even if the answer has failed, so that both problems are reported in one run; the
      // case is kept only when both paths are there.
      c.output = companion(in, ".out");
      c.must_accept = kind == Kind::ValidOutput;
      if (!c.answer.empty() && !c.output.empty()) p_.output_cases.push_back(std::move(c));
      return;
    }
    TestCase t;
    t.kind = SourceKind::File;
    t.path = in;
    t.text = in;
    t.invalid = kind == Kind::InvalidInput;
    t.sample = kind == Kind::Sample;
    // An invalid input is meant to be refused, so no answer is asked for it.
    if (!t.invalid) {
      t.answer_path = companion(in, ".ans");
      if (t.answer_path.empty()) return;
    }
    // The position among the tests kept, from 1: with two already stored this one gets 3. A test
    // left out uses up no number.
    t.line = static_cast<int>(p_.tests.size()) + 1;
    p_.tests.push_back(std::move(t));
  }

  // A sample's conversation, for the page: read once, bounded.
  void add_interaction(const std::string& rel) {
    constexpr std::size_t kMaxInteractionBytes = 1 << 16;
    Result<std::string> checked = check_test_file(p_.dir, rel);
    if (!checked) return warn(rel, escape_controls(checked.diagnostic().message) + ": left aside");
    std::ifstream in(*checked, std::ios::binary);
    // One byte more than the limit tells a full file from a longer one: 65536 bytes are kept
    // without a warning, while a read of 65537 is cut back and reported.
    std::string text(kMaxInteractionBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxInteractionBytes) {
      text.resize(kMaxInteractionBytes);
      warn(rel, "longer than 64 KiB: the page shows its first 64 KiB");
    }
    p_.sample_interactions.emplace_back(rel, std::move(text));
  }

  Problem& p_;
  // Counts folder entries over the whole walk, not per folder, and includes folders and hidden
  // names.
  std::size_t files_ = 0;
  // Keeps the limit's error from being repeated for each folder listed afterwards.
  bool too_many_ = false;
};

}  // namespace

// Results are appended to what the problem already holds; nothing is cleared first, so a second
// call would add the tests again.
void read_package_data(Problem* problem) { DataReader(problem).read(); }

}  // namespace crosscheck
