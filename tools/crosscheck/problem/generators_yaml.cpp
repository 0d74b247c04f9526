/*
 * Turns a package's generators/generators.yaml into a GeneratorPlan: a flat list of tests with
 * their commands, plus group files, generator programs, errors and warnings. The YAML tree is
 * walked from the root down, each folder passing its solution, salt and retries to what lies
 * below, and includes are resolved after the walk because they copy from the finished test list.
 * No command is run here. Each test keeps a seed text beside its command, and command_with_seed
 * later hashes that text with SHA-512 and puts the number where {seed} stands, so the same file
 * gives the same seeds. Most problems in the input become messages in the plan, and reading goes
 * on past them.
 */
#include "problem/generators_yaml.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <tuple>

#include "problem/package_yaml.h"
#include "problem/text.h"

namespace crosscheck {
namespace fs = std::filesystem;

// The list is built on the first call and handed out by reference. test_case accepts these endings
// as keys of a test and stores their values as inline files, so an ending added here also becomes
// a legal key.
const std::vector<std::string>& generated_endings() {
  // The files of a test the package format names (`.in.statement` and the
  // others replace the .in or .ans shown or downloaded), and the older
  // `.hint` and `.desc`.
  static const std::vector<std::string> endings = {
      "in",  "ans", "out", "yaml", "hint", "desc", "png", "jpg", "jpeg", "svg", "interaction",
      "in.statement", "ans.statement", "in.download", "ans.download"};
  return endings;
}

// The error_code overload makes a missing or unreadable path come back as false instead of an
// exception. The file is not opened or parsed.
bool holds_generators_yaml(const std::string& package_dir) {
  std::error_code ec;
  return fs::is_regular_file(fs::path(package_dir) / "generators" / "generators.yaml", ec);
}

namespace {

// --- SHA-512 (FIPS 180-4), for the seeds ---------------------------------

constexpr std::array<std::uint64_t, 80> kSha512Rounds = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

// n must lie from 1 to 63: with 0 the left shift would be by 64 bits, which is undefined for a
// 64-bit value.
std::uint64_t rotate_right64(std::uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Pads a copy of the text to whole 128-byte blocks, then folds each block into the eight state
// words. Seeds depend on every bit of this, so a change here changes the generated tests.
std::array<std::uint64_t, 8> sha512_digest(const std::string& text) {
  std::array<std::uint64_t, 8> h = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                    0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                    0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
  // The padded length is a multiple of 128: text, one 0x80 byte, zeros up to 112 modulo 128, then
  // 16 length bytes. Three bytes of text take 1 + 108 + 16 more and fill one block; 112 bytes of
  // text no longer leave room for the length and take two blocks.
  std::string m = text;
  m.push_back(static_cast<char>(0x80));
  while (m.size() % 128 != 112) m.push_back('\0');
  // The length counts the text before padding, in bits, so it comes from text and not from m.
  const std::uint64_t bits = static_cast<std::uint64_t>(text.size()) * 8;
  for (int i = 0; i < 8; ++i) m.push_back('\0');  // the high 64 bits of the 128-bit length
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
  for (std::size_t block = 0; block < m.size(); block += 128) {
    // The words must start at zero because the loop below shifts bytes into them. Bytes are read
    // most significant first by shifting, which gives the same result whatever the byte order of
    // the machine. The cast to unsigned char stops bytes from 0x80 up from being sign-extended
    // over the earlier ones.
    std::array<std::uint64_t, 80> w{};
    for (int i = 0; i < 16; ++i)
      for (int b = 0; b < 8; ++b)
        w[i] = (w[i] << 8) | static_cast<unsigned char>(m[block + 8 * i + b]);
    // The other 64 words are derived from earlier ones, so they must be filled in ascending order.
    // Sums wrap modulo 2^64, as the algorithm requires.
    for (int i = 16; i < 80; ++i) {
      std::uint64_t s0 = rotate_right64(w[i - 15], 1) ^ rotate_right64(w[i - 15], 8) ^ (w[i - 15] >> 7);
      std::uint64_t s1 = rotate_right64(w[i - 2], 19) ^ rotate_right64(w[i - 2], 61) ^ (w[i - 2] >> 6);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The binding copies h, so the rounds work on their own variables and h still holds the state
    // from before the block, which is added back afterwards.
    auto [a, b, c, d, e, f, g, hh] = h;
    for (int i = 0; i < 80; ++i) {
      std::uint64_t t1 = hh + (rotate_right64(e, 14) ^ rotate_right64(e, 18) ^ rotate_right64(e, 41)) +
                         ((e & f) ^ (~e & g)) + kSha512Rounds[i] + w[i];
      std::uint64_t t2 = (rotate_right64(a, 28) ^ rotate_right64(a, 34) ^ rotate_right64(a, 39)) +
                         ((a & b) ^ (a & c) ^ (b & c));
      // The shift runs from the last variable to the first so that each takes its neighbour's old
      // value. t1 and t2 are computed beforehand because they need the values from before the
      // shift.
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    std::array<std::uint64_t, 8> add = {a, b, c, d, e, f, g, hh};
    for (int i = 0; i < 8; ++i) h[i] += add[i];
  }
  return h;
}

// --- the {seed} word ----------------------------------------------------

// Where {seed} or {seed:DIGITS} starts in a word, and its length; npos when none.
std::pair<std::size_t, std::size_t> find_seed_word(const std::string& word, std::size_t from = 0) {
  // A malformed word such as {seed:} or {seed:x} is passed over and the search goes on behind it.
  // In "n={seed:12}" the match starts at i = 2, the digits end at k = 10 where the brace stands,
  // and the result is {2, 9}.
  for (std::size_t i = word.find("{seed", from); i != std::string::npos; i = word.find("{seed", i + 1)) {
    std::size_t j = i + 5;
    if (j < word.size() && word[j] == '}') return {i, 6};
    if (j < word.size() && word[j] == ':') {
      std::size_t k = j + 1;
      while (k < word.size() && word[k] >= '0' && word[k] <= '9') ++k;
      if (k > j + 1 && k < word.size() && word[k] == '}') return {i, k + 1 - i};
    }
  }
  return {std::string::npos, 0};
}

// Counts over all words of the command, resuming behind each match, so two placeholders inside one
// word count as two.
int seed_words(const std::vector<std::string>& command) {
  int count = 0;
  for (const auto& w : command)
    for (auto [at, len] = find_seed_word(w); at != std::string::npos; std::tie(at, len) = find_seed_word(w, at + len))
      ++count;
  return count;
}

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, or the loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t i = text.find(from); i != std::string::npos; i = text.find(from, i + to.size()))
    text.replace(i, from.size(), to);
  return text;
}

// --- writing YAML back (the `yaml:` and `test_group.yaml:` values) -------

std::string quoted_yaml(const std::string& s) {
  std::string out = "\"";
  // Iterating as unsigned char keeps bytes from 0x80 up, as in UTF-8 text, out of the control
  // character branch; they are copied as they are. A carriage return becomes \x0d.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A scalar as written when it is plain and safe, else quoted.
std::string yaml_scalar(const std::string& s) {
  // An empty string needs its quotes: with nothing after the colon it would read back as null.
  if (s.empty()) return "\"\"";
  // The test is stricter than YAML itself: one of these characters anywhere forces quotes, even
  // where it would be harmless. "a b" stays plain, while "a:b" is quoted.
  bool plain = s.find_first_of(":#'\"{}[],&*!|>%@`\n\t\\") == std::string::npos && s.front() != ' ' &&
               s.back() != ' ' && s.front() != '-' && s.front() != '?';
  return plain ? s : quoted_yaml(s);
}

// Appends to out, and calls itself with two more spaces of indent for nested values. A map with
// key a holding the list [x] becomes "a:" and, on the next line, "  - x".
void emit_yaml(const YamlNode& node, int indent, std::string& out) {
  const std::string pad(indent, ' ');
  if (node.is_map()) {
    for (const auto& [key, value] : node.map) {
      out += pad + yaml_scalar(key) + ":";
      if (value.is_scalar()) {
        out += " " + yaml_scalar(value.text) + "\n";
      } else if (value.kind == YamlNode::Kind::Null) {
        // Null is written as a bare key, which keeps it apart from the empty string written as "".
        out += "\n";
      } else if (value.is_seq() && value.seq.empty()) {
        // An empty list has no items to print, so without the brackets the key would read back as
        // null.
        out += " []\n";
      } else {
        out += "\n";
        emit_yaml(value, indent + 2, out);
      }
    }
  } else if (node.is_seq()) {
    for (const auto& item : node.seq) {
      if (item.is_scalar()) {
        out += pad + "- " + yaml_scalar(item.text) + "\n";
      } else if (item.kind == YamlNode::Kind::Null) {
        out += pad + "-\n";
      } else {
        out += pad + "-\n";
        emit_yaml(item, indent + 2, out);
      }
    }
  } else if (node.is_scalar()) {
    out += pad + yaml_scalar(node.text) + "\n";
  }
}

// --- the reader ---------------------------------------------------------

constexpr std::size_t kMaxGeneratedTests = 20000;
// Limits how many indices one 'count' may give, not how large they are: 5000..=5999 is allowed
// because it holds 1000 values.
constexpr long kMaxCount = 1000;

// The names accepted directly below data/. Deeper folders may have any name that passes safe_name.
constexpr const char* kTopFolders[] = {"sample", "secret", "invalid_input", "invalid_output", "valid_output"};

// What a folder hands down to what is below it.
struct Inherited {
  // The program and its arguments, one word each; empty means no solution is set.
  std::vector<std::string> solution;
  bool solution_given = false;
  std::string salt;
  int retries = 1;
};

// Excludes '/', since names are joined with it into paths and split at it again to find the last
// name. Braces are excluded too, so a name put in for {name} cannot bring in a {seed} word.
bool safe_name(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 200 || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == '+' || c == '=' || c == ',';
  });
}

// Reads one package, once: read() moves plan_ out, so a second call would not start from a fresh
// state. The recursion runs from folder() through entries() and entry() back to folder(), or ends
// in test_case(), and tests enter the plan through add().
class GeneratorsReader {
 public:
  // file_ is the escaped path, used as the prefix of messages; the file itself is opened by its
  // unescaped path.
  explicit GeneratorsReader(const std::string& dir) : dir_(dir) {
    file_ = escape_controls((fs::path(dir) / "generators" / "generators.yaml").string());
  }

  GeneratorPlan read() {
    Result<std::string> read = read_yaml_file((fs::path(dir_) / "generators" / "generators.yaml").string());
    if (!read) {
      plan_.errors.push_back(file_ + ": unreadable, or larger than " + std::to_string(kMaxYamlBytes) + " bytes");
      return std::move(plan_);
    }
    auto doc = parse_yaml(*read);
    if (!doc) {
      plan_.errors.push_back(diagnostic_text({file_, doc.diagnostic().line, doc.diagnostic().message}));
      return std::move(plan_);
    }
    // An empty document is not an error and gives an empty plan.
    if (doc->kind == YamlNode::Kind::Null) return std::move(plan_);
    if (!doc->is_map()) {
      error(doc->line, "must be a mapping (solution, data, generators, ...)");
      return std::move(plan_);
    }
    if (const YamlNode* table = doc->find("generators")) read_programs(*table);
    // The root mapping is treated as the folder data/ itself, with an empty path. The flag tells
    // the levels below to accept just the fixed folder names.
    folder(*doc, "", Inherited{}, true);
    resolve_includes();
    return std::move(plan_);
  }

 private:
  void error(int line, const std::string& message) {
    plan_.errors.push_back(file_ + ":" + std::to_string(line) + ": " + message);
  }
  void warn(int line, const std::string& message) {
    plan_.warnings.push_back(file_ + ":" + std::to_string(line) + ": " + message);
  }

  void read_programs(const YamlNode& table) {
    if (!table.is_map()) return error(table.line, "'generators' must map names to lists of files");
    for (const auto& [name, files] : table.map) {
      // The dot allowed by safe_name is refused here as well, so a program name cannot look like a
      // file name with an ending.
      if (!safe_name(name) || name.find('.') != std::string::npos) {
        error(files.line, "generator name '" + escape_controls(name) + "' must be letters, digits, '_' or '-'");
        continue;
      }
      std::vector<std::string> list;
      if (files.is_seq())
        for (const auto& f : files.seq) list.push_back(f.text);
      // A value that is not a list leaves the list empty and gets the same error as an empty one.
      // A program with one bad path is dropped whole.
      if (list.empty() || !std::all_of(list.begin(), list.end(), [](const std::string& f) { return relative_below(f); })) {
        error(files.line, "generator '" + escape_controls(name) + "' needs a list of files below generators/");
        continue;
      }
      warn_dependencies_apart(name, list, files.line);
      plan_.programs[name] = list;
    }
  }

  // A `generators:` program runs as its first file where that lies, so the
  // files it depends on must lie in that file's folder (or below) to be found.
  void warn_dependencies_apart(const std::string& name, const std::vector<std::string>& list, int line) {
    std::error_code ec;
    // Empty when the first file lies directly in generators/, and then every other file counts as
    // beside or below it. With sub/gen.cpp first, sub/lib/a.h passes and lib.h is warned about;
    // the slash added in the comparison keeps sub2/a.h from passing as part of sub.
    const std::string folder = fs::path(list[0]).parent_path().string();
    for (const auto& f : list) {
      if (!fs::exists(fs::path(dir_) / "generators" / f, ec))
        warn(line, "generator '" + escape_controls(name) + "': generators/" + escape_controls(f) + " is missing");
      else if (!folder.empty() && !f.starts_with(folder + "/"))
        warn(line, "generator '" + escape_controls(name) + "': " + escape_controls(f) + " does not lie beside " +
                       escape_controls(list[0]) + " in generators/, so the program may not find it");
    }
  }

  // A path relative to its folder that stays inside it.
  static bool relative_below(const std::string& path) {
    // Judges the text alone and does not look at the disk. Every ".." step is refused, even one
    // that would stay inside, such as a/../b.
    if (path.empty() || path.front() == '/') return false;
    for (const auto& step : fs::path(path))
      if (step == "..") return false;
    return true;
  }

  // `solution: /submissions/accepted/a.py [ARGS]`: below the package; empty disables.
  std::vector<std::string> solution_of(const YamlNode& v) {
    // A blank value returns an empty list, which replaces the inherited solution and so turns it
    // off for this folder or test.
    if (v.kind == YamlNode::Kind::Null || (v.is_scalar() && trim(v.text).empty())) return {};
    if (!v.is_scalar()) {
      error(v.line, "'solution' must be a path such as /submissions/accepted/a.py");
      return {};
    }
    std::vector<std::string> out;
    for (auto w : words(v.text)) out.emplace_back(w);
    std::string path = out[0];
    // The leading slash stands for the package root and is dropped: "/submissions/accepted/a.py 5"
    // becomes the words submissions/accepted/a.py and 5. A lone "/" becomes empty and is refused
    // by relative_below.
    if (path.front() == '/') path = path.substr(1);
    if (!relative_below(path)) {
      error(v.line, "solution '" + escape_controls(out[0]) + "' must name a program inside the package");
      return {};
    }
    out[0] = path;
    return out;
  }

  // No value is returned after an error, so the caller keeps the inherited number.
  std::optional<int> retries_of(const YamlNode& v) {
    long n = 0;
    if (v.is_scalar() && parse_small(v.text, &n) && n >= 1 && n <= 100) return static_cast<int>(n);
    error(v.line, "'retries' must be a whole number from 1 to 100");
    return std::nullopt;
  }

  static bool parse_small(const std::string& text, long* out) {
    std::string t(trim(text));
    // Nine characters at most keep the number within a 32-bit long, so stol cannot overflow. A
    // minus sign is accepted and a plus sign is not; out is left untouched on failure.
    if (t.empty() || t.size() > 9) return false;
    std::size_t i = t[0] == '-' ? 1 : 0;
    if (i == t.size()) return false;
    for (std::size_t k = i; k < t.size(); ++k)
      if (t[k] < '0' || t[k] > '9') return false;
    *out = std::stol(t);
    return true;
  }

  // Reads the keys a folder and a test case share into `inherited`; true when the key was one.
  bool shared_key(const std::string& key, const YamlNode& value, Inherited* inherited) {
    // Must run before a key is treated as unknown. The changes go into the caller's own copy of
    // Inherited, so they reach what is below and not the siblings.
    if (key == "solution") {
      inherited->solution = solution_of(value);
      inherited->solution_given = true;
    } else if (key == "random_salt") {
      if (!value.is_scalar() && value.kind != YamlNode::Kind::Null) error(value.line, "'random_salt' must be a string");
      else inherited->salt = value.text;
    } else if (key == "retries") {
      if (auto n = retries_of(value)) inherited->retries = *n;
    } else {
      return false;
    }
    return true;
  }

  // One of these three keys decides that a mapping is a folder; every other mapping is read as a
  // test case.
  static bool is_folder(const YamlNode& v) {
    return v.is_map() && (v.find("data") || v.find("include") || v.find("test_group.yaml"));
  }

  // A folder below data/ ("" is data/ itself).
  void folder(const YamlNode& node, const std::string& path, Inherited inherited, bool root) {
    // A first pass gathers the shared keys, so a random_salt written after data: still applies to
    // the tests in it. With a single pass, the order of keys would change seeds.
    for (const auto& [key, value] : node.map)
      if (key == "solution" || key == "random_salt" || key == "retries") shared_key(key, value, &inherited);
    for (const auto& [key, value] : node.map) {
      if (key == "solution" || key == "random_salt" || key == "retries") continue;
      if (key == "data") {
        entries(value, path, inherited, root);
      } else if (key == "test_group.yaml") {
        if (!value.is_map() && value.kind != YamlNode::Kind::Null) {
          error(value.line, "'test_group.yaml' must be a mapping of its keys");
          continue;
        }
        std::string text;
        emit_yaml(value, 0, text);
        plan_.group_files.emplace_back(path, text);
      } else if (key == "include") {
        // An include may be one name or a list. It is just recorded here, because the folder it
        // names may stand later in the file.
        std::vector<const YamlNode*> names;
        if (value.is_scalar()) names.push_back(&value);
        for (const auto& n : value.seq) names.push_back(&n);
        for (const YamlNode* n : names) includes_.push_back({path, n->text, n->line});
      } else if (root && key == "generators") {
        // read first
      } else {
        warn(value.line, "unknown key '" + escape_controls(key) + "': left aside");
      }
    }
  }

  // `data:` as a mapping, or a list of one-key mappings numbered in order.
  void entries(const YamlNode& data, const std::string& path, const Inherited& inherited, bool root) {
    if (data.kind == YamlNode::Kind::Null) return;
    if (data.is_map()) {
      std::vector<std::pair<std::string, int>> names;
      for (const auto& [key, value] : data.map) names.emplace_back(key, value.line ? value.line : data.line);
      // The check covers the whole folder before any entry is read, so a clash leaves no test of
      // that folder in the plan.
      if (!refuse_prefixes(std::move(names), path)) return;
      for (const auto& [key, value] : data.map) entry(key, value, path, inherited, root, data.line);
      return;
    }
    if (!data.is_seq()) return error(data.line, "'data' must be a mapping of names, or a list of them");
    // The number of digits in the item count, so that numbered names sort in list order: 9 items
    // give width 1, 12 items give width 2.
    const std::size_t width = std::to_string(data.seq.size()).size();
    std::vector<std::pair<std::string, int>> names;
    for (std::size_t i = 0; i < data.seq.size(); ++i)
      for (const auto& [key, value] : data.seq[i].map)
        names.emplace_back(numbered(key, i, width), value.line ? value.line : data.seq[i].line);
    if (!refuse_prefixes(std::move(names), path)) return;
    for (std::size_t i = 0; i < data.seq.size(); ++i) {
      const YamlNode& item = data.seq[i];
      if (!item.is_map() || item.map.empty()) {
        error(item.line, "each item of a 'data' list must be a mapping of names");
        continue;
      }
      for (const auto& [key, value] : item.map) entry(numbered(key, i, width), value, path, inherited, root, item.line);
    }
  }

  // The name of a key of the i-th item of a `data` list: the names of one
  // item share its number, zero-padded to the list's width.
  static std::string numbered(const std::string& key, std::size_t i, std::size_t width) {
    // With 12 items, key "small" of the third gives "03-small" and an empty key gives "03". The
    // subtraction cannot wrap, since i + 1 is at most the list's size.
    std::string number = std::to_string(i + 1);
    number.insert(0, width - number.size(), '0');
    return key.empty() ? number : number + "-" + key;
  }

  // No test or group of a folder may have a name that begins with another's
  // (`01` and `01-second`): the counted and numbered names made from one
  // would be those of the other. True when none does; else each pair is an
  // error naming both, and the folder is left unread.
  bool refuse_prefixes(std::vector<std::pair<std::string, int>> names, const std::string& path) {
    // Sorted, a name that begins another is followed by one that begins with it.
    std::sort(names.begin(), names.end());
    bool clean = true;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
      const auto& [shorter, _] = names[i];
      const auto& [longer, line] = names[i + 1];
      // Neighbours of equal length are let through: they are either different names or the same
      // name twice, and add() reports a repeated test name.
      if (longer.size() == shorter.size() || !longer.starts_with(shorter)) continue;
      const std::string folder = path.empty() ? "" : path + "/";
      error(line, "'" + escape_controls(folder + longer) + "' begins with the name of '" +
                      escape_controls(folder + shorter) + "': no test or group name may be a prefix of another in its folder");
      clean = false;
    }
    return clean;
  }

  void entry(const std::string& key, const YamlNode& value, const std::string& path, const Inherited& inherited,
             bool root, int line) {
    // A value without a line of its own takes the line of what holds it, so the message still
    // points near the place.
    int at = value.line ? value.line : line;
    if (!safe_name(key)) {
      error(at, "'" + escape_controls(key) + "' cannot name a test or folder (letters, digits, '_', '-', '.', not starting with '.')");
      return;
    }
    std::string child = path.empty() ? key : path + "/" + key;
    if (root) {
      bool known = std::any_of(std::begin(kTopFolders), std::end(kTopFolders), [&](const char* f) { return key == f; });
      if (!known) {
        warn(at, "'" + escape_controls(key) + "' is not a folder of data/ (sample, secret, invalid_input, invalid_output, valid_output): left aside");
        return;
      }
      // A null value such as a bare "secret:" is allowed at the top as an empty folder, while
      // deeper down null is an error because a test there would have no input.
      if (!is_folder(value) && !(value.kind == YamlNode::Kind::Null)) {
        error(at, "'" + key + "' must be a folder (with data:)");
        return;
      }
    }
    if (value.kind == YamlNode::Kind::Null) {
      if (!root) error(at, "test '" + escape_controls(child) + "' makes no .in (give a command, in:, or copy:)");
      return;
    }
    if (is_folder(value)) {
      // The counter goes up before the call and down after it, so it holds the present nesting and
      // not the number of folders seen. Folders nested deeper than the limit are not entered.
      if (++depth_ <= kMaxYamlDepth) folder(value, child, inherited, false);
      --depth_;
      return;
    }
    test_case(child, value, inherited, at);
  }

  // The indices of `count: N`, `count: [A, B]` or `count: A..=B`; empty after an error.
  std::vector<long> counts_of(const YamlNode& v) {
    // "3" gives 1, 2, 3; "3..=5" gives 3, 4, 5; [2, 7] gives just 2 and 7. The plain number is
    // tried first, and a range may start at zero or below, which a plain number may not.
    std::vector<long> out;
    long n = 0;
    if (v.is_scalar() && parse_small(v.text, &n) && n >= 1 && n <= kMaxCount) {
      for (long i = 1; i <= n; ++i) out.push_back(i);
      return out;
    }
    if (v.is_scalar()) {
      std::string t(trim(v.text));
      std::size_t dots = t.find("..=");
      long lo = 0, hi = 0;
      // The range is closed at both ends, so a difference below kMaxCount allows kMaxCount values.
      // Both bounds are already limited to nine characters, which keeps the subtraction from
      // overflowing.
      if (dots != std::string::npos && parse_small(t.substr(0, dots), &lo) && parse_small(t.substr(dots + 3), &hi) &&
          lo <= hi && hi - lo < kMaxCount) {
        for (long i = lo; i <= hi; ++i) out.push_back(i);
        return out;
      }
    }
    if (v.is_seq() && !v.seq.empty() && v.seq.size() <= static_cast<std::size_t>(kMaxCount)) {
      for (const auto& item : v.seq) {
        if (!item.is_scalar() || !parse_small(item.text, &n)) return bad_count(v);
        out.push_back(n);
      }
      return out;
    }
    return bad_count(v);
  }
  std::vector<long> bad_count(const YamlNode& v) {
    error(v.line, "'count' must be a number from 1 to " + std::to_string(kMaxCount) +
                      ", a list of whole numbers, or a range A..=B");
    return {};
  }

  // `match: PATTERN` or a list of them; anything else is left aside in one line.
  void match_patterns(const YamlNode& v, const std::string& name, std::vector<std::string>* patterns) {
    if (v.is_scalar()) return patterns->push_back(v.text);
    if (v.is_seq() && std::all_of(v.seq.begin(), v.seq.end(), [](const YamlNode& m) { return m.is_scalar(); })) {
      for (const auto& m : v.seq) patterns->push_back(m.text);
      return;
    }
    warn(v.line, "'match' of test '" + escape_controls(name) + "' must be a pattern or a list of patterns: left aside");
  }

  // Builds what all copies share in t, then adds one test per index. inherited is taken by value
  // because the test's own solution, salt and retries overwrite it.
  void test_case(const std::string& name, const YamlNode& value, Inherited inherited, int line) {
    GeneratedTest t;
    t.line = line;
    std::string generate;
    std::vector<long> counts;
    bool counted = false;
    if (value.is_scalar()) {
      generate = value.text;
    } else if (value.is_map()) {
      for (const auto& [key, v] : value.map) {
        if (shared_key(key, v, &inherited)) continue;
        if (key == "generate") {
          if (!v.is_scalar()) error(v.line, "'generate' must be a command: PROGRAM ARGS...");
          else generate = v.text;
        } else if (key == "copy") {
          if (!v.is_scalar() || !relative_below(v.text)) error(v.line, "'copy' must be a path below generators/, without ending");
          else t.copy = v.text;
        } else if (key == "count") {
          counts = counts_of(v);
          counted = true;
          // An empty list means the error has already been reported, so the test is given up
          // without a second message about a missing .in.
          if (counts.empty()) return;
        } else if (key == "match") {
          match_patterns(v, name, &t.match);
        } else if (std::find(generated_endings().begin(), generated_endings().end(), key) != generated_endings().end()) {
          // A null value leaves the text empty and still records the file, so a bare "ans:" stands
          // for an empty file. A mapping is accepted for yaml alone and is written back as text.
          std::string text;
          if (v.is_scalar()) text = v.text;
          else if (key == "yaml" && v.is_map()) emit_yaml(v, 0, text);
          else if (v.kind != YamlNode::Kind::Null) {
            error(v.line, "'" + key + "' must be the file's contents as a string");
            continue;
          }
          // A file's last line ends with a line feed, as validators expect.
          if (!text.empty() && text.back() != '\n') text += '\n';
          t.inline_files.emplace_back(key, text);
        } else {
          warn(v.line, "unknown key '" + escape_controls(key) + "' of test '" + escape_controls(name) + "': left aside");
        }
      }
    } else {
      return error(line, "test '" + escape_controls(name) + "' must be a command or a mapping (generate, in, copy, ...)");
    }
    std::vector<std::string> words_of_command;
    for (auto w : words(generate)) words_of_command.emplace_back(w);
    bool makes_in = !words_of_command.empty() || !t.copy.empty() ||
                    std::any_of(t.inline_files.begin(), t.inline_files.end(), [](const auto& f) { return f.first == "in"; });
    if (!makes_in) return error(line, "test '" + escape_controls(name) + "' makes no .in (give a command, in:, or copy:)");
    // The limit covers the whole command. command_with_seed replaces one placeholder per word and
    // relies on this.
    if (seed_words(words_of_command) > 1) return error(line, "{seed} may appear once in a command");
    t.solution = inherited.solution;
    t.retries = inherited.retries;
    // A test without 'count' runs the loop once; the index 0 goes into neither its name nor its
    // command.
    if (!counted) counts.push_back(0);
    for (long index : counts) {
      GeneratedTest one = t;
      one.name = counted ? name + "-" + std::to_string(index) : name;
      // The last part of the path, with the count: "secret/big-3" gives "big-3". Without a slash,
      // rfind returns npos and adding 1 wraps to 0, which keeps the whole name.
      const std::string own = one.name.substr(one.name.rfind('/') + 1);
      bool has_count_word = false;
      std::string seed_command;
      for (auto w : words_of_command) {
        if (counted) {
          has_count_word |= w.find("{count}") != std::string::npos;
          w = replace_all(w, "{count}", std::to_string(index));
        }
        // The seed text takes the word after {count} is filled in but before {name} is, and it
        // keeps the {seed} word as written. Renaming or moving a test therefore keeps its seed,
        // while {seed:1} and {seed:2} give otherwise equal commands different texts.
        seed_command += (seed_command.empty() ? "" : " ") + w;
        one.command.push_back(replace_all(w, "{name}", own));
      }
      // Counted copies of one command still get seeds of their own.
      if (counted && !has_count_word) seed_command += " #" + std::to_string(index);
      // The salt goes in front, so changing random_salt changes the text behind every seed below
      // it without touching the commands.
      one.seed_text = inherited.salt + seed_command;
      add(std::move(one));
    }
  }

  // The one way into plan_.tests. Nothing is removed or reordered afterwards, so the indices
  // stored in same_as stay valid.
  void add(GeneratedTest t) {
    if (plan_.tests.size() >= kMaxGeneratedTests) {
      if (plan_.tests.size() == kMaxGeneratedTests) error(t.line, "more than " + std::to_string(kMaxGeneratedTests) + " tests");
      return;
    }
    // The name stays taken even if the seed check below refuses the test.
    if (!names_.insert(t.name).second) return error(t.line, "test '" + escape_controls(t.name) + "' is given twice");
    // Commands without {seed} may repeat. Included copies have an empty command and so skip this
    // check, though they share a seed with their source by design.
    if (seed_words(t.command) > 0) {
      // emplace leaves an existing entry alone, so it->second names the first test with this text.
      auto [it, fresh] = seeds_.emplace(t.seed_text, t.name);
      if (!fresh)
        return error(t.line, "test '" + escape_controls(t.name) + "' has the command of '" + escape_controls(it->second) +
                                 "', and so its seed: the two would be one test");
    }
    plan_.tests.push_back(std::move(t));
  }

  // Each `include: NAME` copies the tests below the folder or test NAME
  // (its path below data/, or its last name) into the including folder.
  void resolve_includes() {
    for (const auto& inc : includes_) {
      std::string target = include_target(inc.name);
      if (target.empty() || target == inc.folder) {
        error(inc.line, "include '" + escape_controls(inc.name) + "' names no other folder or test of generators.yaml");
        continue;
      }
      // The bound is fixed before copying, so the copies appended by this include are not copied
      // again, even when the target contains the including folder.
      const std::size_t before = plan_.tests.size();
      for (std::size_t i = 0; i < before; ++i) {
        // Refers into plan_.tests, which add() may reallocate, so t must not be used after that
        // call.
        const GeneratedTest& t = plan_.tests[i];
        if (t.name != target && !t.name.starts_with(target + "/")) continue;
        GeneratedTest copy;
        copy.line = inc.line;
        // A copy of a copy points straight at the original, so same_as leads to the source in one
        // step. This happens when an earlier include has already put copies below the target.
        copy.same_as = t.same_as >= 0 ? t.same_as : static_cast<int>(i);
        // Including sample into secret turns "sample/1" into "secret/1". When the target is itself
        // a test, its last name is kept. A name already in use there is reported by add().
        std::string rest = t.name == target ? target.substr(target.rfind('/') + 1) : t.name.substr(target.size() + 1);
        copy.name = inc.folder.empty() ? rest : inc.folder + "/" + rest;
        add(std::move(copy));
      }
    }
  }

  // The first folder or test (in file order) whose path below data/, or
  // whose last name, is `name`; "" when none.
  std::string include_target(const std::string& name) const {
    for (const auto& t : plan_.tests) {
      // Copies are skipped, so an include can be found just through tests written in the file, and
      // earlier includes do not change which target a name finds.
      if (t.same_as >= 0) continue;
      std::string path = t.name;
      std::vector<std::string> prefixes;
      for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        prefixes.push_back(path.substr(0, slash));
      prefixes.push_back(path);
      // Paths are tried from the top down. For "secret/group/01" they are secret, secret/group and
      // secret/group/01, so "group" finds secret/group.
      for (const auto& prefix : prefixes)
        if (prefix == name || prefix.substr(prefix.rfind('/') + 1) == name) return prefix;
    }
    return "";
  }

  // One include waiting for the end of the walk: the folder that receives the tests, the name as
  // written, and the line for messages.
  struct Include {
    std::string folder, name;
    int line;
  };

  std::string dir_, file_;
  GeneratorPlan plan_;
  // Names of tests and copies as paths below data/, used to refuse duplicates.
  std::set<std::string> names_;
  std::map<std::string, std::string> seeds_;  // seed text, the test that has it
  std::vector<Include> includes_;
  int depth_ = 0;
};

}  // namespace

// The digest's last word holds its lowest bits, so the result runs from 0 to 2147483647 and fits a
// signed 32-bit integer.
unsigned long generator_seed(const std::string& text) {
  // The digest as one big number modulo 2^31: its last 31 bits.
  return static_cast<unsigned long>(sha512_digest(text)[7] & 0x7fffffffu);
}

// Attempt 0 hashes the seed text itself and attempt 2 hashes it with " #retry2" added, so each
// retry has its own repeatable text. The test is left unchanged, and a command without {seed}
// comes out the same for every attempt.
std::vector<std::string> command_with_seed(const GeneratedTest& test, int attempt) {
  std::string text = attempt == 0 ? test.seed_text : test.seed_text + " #retry" + std::to_string(attempt);
  const std::string seed = std::to_string(generator_seed(text));
  std::vector<std::string> out = test.command;
  for (auto& w : out) {
    // The whole placeholder is replaced, digits included, so {seed:2} puts in the same kind of
    // number as {seed}; the digits matter just through the seed text.
    auto [at, len] = find_seed_word(w);
    if (at != std::string::npos) w.replace(at, len, seed);
  }
  return out;
}

GeneratorPlan read_generators_yaml(const std::string& package_dir) { return GeneratorsReader(package_dir).read(); }

}  // namespace crosscheck
