// updown_check INPUT OUTPUT [ANSWER]
//
// Judges an answer of the up-down permutation problem. INPUT holds the
// counts A and B (read like the solver reads them: a count that is not there
// is 0); OUTPUT must be one line with the values of an arrangement of
// 1..A+B+1, each written in decimal and followed by one blank, then a line
// feed and nothing more, with exactly A adjacent pairs rising and B falling.
// ANSWER, the reference answer of the contest convention, is not needed.
//
// Like the usual contest checkers it writes a one-line comment to standard
// error and exits 0 (accepted), 1 (wrong answer), 2 (presentation error: the
// line is not in the required form) or 3 (the checker could not work).

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum Verdict { kAccepted = 0, kWrongAnswer = 1, kPresentation = 2, kFail = 3 };

int finish(Verdict v, const std::string& comment) {
  static const char* const kWords[] = {"ok", "wrong answer", "presentation error", "fail"};
  std::fprintf(stderr, "%s %s\n", kWords[v], comment.c_str());
  return v;
}

// The files are read as the solver's platform writes text: byte for byte,
// and on Windows in text mode, so that the CR LF line end the solver's
// standard output carries there reads as the one line feed of the format.
#ifdef _WIN32
constexpr std::ios::openmode kTextFile = std::ios::in;
#else
constexpr std::ios::openmode kTextFile = std::ios::in | std::ios::binary;
#endif

bool read_file(const char* path, std::string* text) {
  std::ifstream in(path, kTextFile);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the next integer the way a formatted reader does (blanks skipped,
// optional sign, digits); false when there is none. Values are clamped far
// outside any arrangement length, which keeps the arithmetic in range.
bool next_integer(const std::string& text, std::size_t& pos, std::int64_t* value) {
  while (pos < text.size() && is_space(text[pos])) ++pos;
  std::size_t p = pos;
  bool negative = p < text.size() && text[p] == '-';
  if (p < text.size() && (text[p] == '-' || text[p] == '+')) ++p;
  if (p >= text.size() || !is_digit(text[p])) return false;
  std::int64_t v = 0;
  for (; p < text.size() && is_digit(text[p]); ++p) v = v < 10'000'000'000 ? v * 10 + (text[p] - '0') : v;
  pos = p;
  *value = negative ? -v : v;
  return true;
}

struct Line {
  std::vector<std::int64_t> values;
  std::string problem;  // empty when the line has the required form
};

// Parses "v1 v2 ... vn \n" exactly.
Line parse_line(const std::string& out) {
  Line line;
  std::size_t pos = 0;
  auto fail = [&](const std::string& what) {
    line.problem = what + " at byte " + std::to_string(pos + 1);
    return line;
  };
  while (pos < out.size() && out[pos] != '\n') {
    if (!is_digit(out[pos])) return fail("expected a digit or the line end");
    if (out[pos] == '0' && pos + 1 < out.size() && is_digit(out[pos + 1]))
      return fail("a value starts with a leading zero");
    std::int64_t v = 0;
    std::size_t digits = 0;
    for (; pos < out.size() && is_digit(out[pos]); ++pos, ++digits)
      if (digits < 12) v = v * 10 + (out[pos] - '0');
    if (digits >= 12) return fail("a value has too many digits");
    line.values.push_back(v);
    if (pos >= out.size() || out[pos] != ' ') return fail("expected one blank after a value");
    ++pos;
  }
  if (pos >= out.size()) return fail("the line has no line end");
  ++pos;
  if (pos != out.size()) return fail("more output after the line");
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return finish(kFail, "usage: updown_check INPUT OUTPUT [ANSWER]");
  std::string input, output;
  if (!read_file(argv[1], &input)) return finish(kFail, std::string("cannot read ") + argv[1]);
  if (!read_file(argv[2], &output)) return finish(kFail, std::string("cannot read ") + argv[2]);

  std::int64_t a = 0, b = 0;
  std::size_t pos = 0;
  if (next_integer(input, pos, &a)) next_integer(input, pos, &b);
  const std::int64_t length = a + b + 1;

  Line line = parse_line(output);
  if (!line.problem.empty()) return finish(kPresentation, line.problem);
  const auto count = static_cast<std::int64_t>(line.values.size());
  if (count != length)
    return finish(kWrongAnswer, "expected " + std::to_string(length) + " values, found " + std::to_string(count));

  std::vector<bool> seen(static_cast<std::size_t>(length) + 1, false);
  for (std::int64_t v : line.values) {
    if (v < 1 || v > length)
      return finish(kWrongAnswer, "value " + std::to_string(v) + " is outside 1.." + std::to_string(length));
    if (seen[static_cast<std::size_t>(v)]) return finish(kWrongAnswer, "value " + std::to_string(v) + " appears twice");
    seen[static_cast<std::size_t>(v)] = true;
  }
  std::int64_t rises = 0, falls = 0;
  for (std::size_t i = 1; i < line.values.size(); ++i) (line.values[i - 1] < line.values[i] ? rises : falls)++;
  if (rises != a || falls != b)
    return finish(kWrongAnswer, std::to_string(rises) + " rises and " + std::to_string(falls) + " falls, expected " +
                                    std::to_string(a) + " and " + std::to_string(b));
  return finish(kAccepted, std::to_string(length) + " values, " + std::to_string(a) + " rises, " + std::to_string(b) + " falls");
}
