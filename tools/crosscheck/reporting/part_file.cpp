#include "reporting/part_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "problem/text.h"
#include "running/temp_dir.h"

namespace crosscheck {

using nlohmann::json;

namespace {

constexpr int kFormat = 1;
// Bounds of what a part may say: exit statuses and signal numbers fit a
// byte; no run uses a million seconds (the longest limit is a day) or more
// than a pebibyte of memory; a part is at most 1 GiB and nested at most 64 deep.
constexpr long long kLargestCode = 255;
constexpr double kMostSeconds = 1e6;
constexpr long long kMostKb = 1LL << 40;
constexpr long long kLargestCount = 1LL << 40;
constexpr std::size_t kLargestPart = std::size_t{1} << 30;
constexpr int kDeepestPart = 64;
constexpr long long kMostShards = 1000000;

bool valid_utf8(const std::string& bytes) {
  try {
    (void)json(bytes).dump();
    return true;
  } catch (const json::type_error&) {
    return false;
  }
}

json bytes_json(const std::string& bytes) {
  if (valid_utf8(bytes)) return bytes;
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return {{"hex", hex}};
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  throw std::runtime_error("bad hex digit in a part file");
}

std::string bytes_from(const json& j) {
  if (j.is_string()) return j.get<std::string>();
  if (!j.is_object() || j.size() != 1 || !j.contains("hex") || !j.at("hex").is_string())
    throw std::runtime_error("not a byte string");
  const std::string hex = j.at("hex").get<std::string>();
  if (hex.size() % 2) throw std::runtime_error("odd hex string in a part file");
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2)
    bytes += static_cast<char>(hex_digit(hex[i]) * 16 + hex_digit(hex[i + 1]));
  return bytes;
}

std::vector<std::string> byte_list_from(const json& j) {
  if (!j.is_array()) throw std::runtime_error("not a list");
  std::vector<std::string> list;
  for (const auto& item : j) list.push_back(bytes_from(item));
  return list;
}

// A part is read field by field against tables: every field of a table must
// be there, nothing else may be, and every number must lie in its range, so
// that a forged or damaged part is refused instead of shown.
[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error(why); }

template <typename T>
struct Field {
  const char* name;
  void (*read)(const json&, T&);
};

template <typename T, std::size_t N>
void read_fields(const json& j, T& into, const Field<T> (&fields)[N], const char* what) {
  if (!j.is_object()) refuse(std::string(what) + " is not an object");
  for (const auto& [key, value] : j.items()) {
    bool known = false;
    for (const auto& f : fields) known = known || key == f.name;
    if (!known) refuse(std::string(what) + ": unknown field '" + show_bytes(key, 40) + "'");
  }
  for (const auto& f : fields) {
    auto at = j.find(f.name);
    if (at == j.end()) refuse(std::string(what) + ": no field '" + f.name + "'");
    try {
      f.read(*at, into);
    } catch (const json::exception&) {
      refuse(std::string(what) + ": field '" + f.name + "' has the wrong type");
    } catch (const std::runtime_error& e) {
      refuse(std::string(what) + ": field '" + f.name + "': " + e.what());
    }
  }
}

// A whole number in [lo, hi]; a fraction or anything outside is refused.
long long whole_in(const json& j, long long lo, long long hi) {
  if (j.is_number_unsigned()) {
    auto value = j.get<unsigned long long>();
    if (hi < 0 || value > static_cast<unsigned long long>(hi) || static_cast<long long>(value) < lo)
      refuse("out of range");
    return static_cast<long long>(value);
  }
  if (!j.is_number_integer()) refuse("not a whole number");
  long long value = j.get<long long>();
  if (value < lo || value > hi) refuse("out of range");
  return value;
}

// A finite, non-negative number of seconds below kMostSeconds.
double seconds_in(const json& j) {
  if (!j.is_number()) refuse("not a number");
  double value = j.get<double>();
  if (!std::isfinite(value) || value < 0 || value > kMostSeconds) refuse("out of range");
  return value;
}

bool flag_in(const json& j) {
  if (!j.is_boolean()) refuse("not true or false");
  return j.get<bool>();
}

std::string text_in(const json& j) {
  if (!j.is_string()) refuse("not a string");
  return j.get<std::string>();
}

// An enumeration stored as its number, checked to be one of its values.
template <typename E>
E enum_from(const json& j, E last) {
  return static_cast<E>(whole_in(j, 0, static_cast<int>(last)));
}

json byte_list_json(const std::vector<std::string>& list) {
  json j = json::array();
  for (const auto& item : list) j.push_back(bytes_json(item));
  return j;
}

}  // namespace

// The field-by-field mapping of the outcome structures. A field added to one
// of them gets one line in its to_json and one in its from_json; a new last
// enumerator of End or Skip replaces the old one in its enum_from call.

void to_json(json& j, const RunResult& r) {
  j = {{"end", static_cast<int>(r.end)}, {"code", r.code},        {"out", bytes_json(r.out)},
       {"err", bytes_json(r.err)},       {"seconds", r.seconds},  {"max_rss_kb", r.max_rss_kb},
       {"wall_seconds", r.wall_seconds}, {"error", bytes_json(r.error)}};
}

void from_json(const json& j, RunResult& r) {
  static const Field<RunResult> fields[] = {
      {"end", [](const json& v, RunResult& o) { o.end = enum_from(v, End::Interrupted); }},
      {"code", [](const json& v, RunResult& o) { o.code = static_cast<int>(whole_in(v, 0, kLargestCode)); }},
      {"out", [](const json& v, RunResult& o) { o.out = bytes_from(v); }},
      {"err", [](const json& v, RunResult& o) { o.err = bytes_from(v); }},
      {"seconds", [](const json& v, RunResult& o) { o.seconds = seconds_in(v); }},
      {"wall_seconds", [](const json& v, RunResult& o) { o.wall_seconds = seconds_in(v); }},
      {"max_rss_kb", [](const json& v, RunResult& o) { o.max_rss_kb = static_cast<long>(whole_in(v, 0, kMostKb)); }},
      {"error", [](const json& v, RunResult& o) { o.error = bytes_from(v); }},
  };
  read_fields(j, r, fields, "run result");
}

void to_json(json& j, const CheckVerdict& v) {
  j = {{"accepted", v.accepted}, {"failed", v.failed}, {"comment", bytes_json(v.comment)},
       {"judge_message", bytes_json(v.judge_message)}, {"run", v.run}};
}

void from_json(const json& j, CheckVerdict& v) {
  static const Field<CheckVerdict> fields[] = {
      {"accepted", [](const json& f, CheckVerdict& o) { o.accepted = flag_in(f); }},
      {"failed", [](const json& f, CheckVerdict& o) { o.failed = flag_in(f); }},
      {"comment", [](const json& f, CheckVerdict& o) { o.comment = bytes_from(f); }},
      {"judge_message", [](const json& f, CheckVerdict& o) { o.judge_message = bytes_from(f); }},
      {"run", [](const json& f, CheckVerdict& o) { from_json(f, o.run); }},
  };
  read_fields(j, v, fields, "checker verdict");
}

void to_json(json& j, const ProgramRun& r) {
  j = {{"program", r.program},
       {"skip", static_cast<int>(r.skip)},
       {"result", r.result},
       {"answer", bytes_json(r.answer)},
       {"answer_missing", r.answer_missing},
       {"progress", byte_list_json(r.progress)},
       {"check", r.check ? json(*r.check) : json(nullptr)}};
}

void from_json(const json& j, ProgramRun& r) {
  static const Field<ProgramRun> fields[] = {
      {"program", [](const json& v, ProgramRun& o) { o.program = text_in(v); }},
      {"skip", [](const json& v, ProgramRun& o) { o.skip = enum_from(v, Skip::CompileError); }},
      {"result", [](const json& v, ProgramRun& o) { from_json(v, o.result); }},
      {"answer", [](const json& v, ProgramRun& o) { o.answer = bytes_from(v); }},
      {"answer_missing", [](const json& v, ProgramRun& o) { o.answer_missing = flag_in(v); }},
      {"progress", [](const json& v, ProgramRun& o) { o.progress = byte_list_from(v); }},
      {"check",
       [](const json& v, ProgramRun& o) {
         if (v.is_null()) return;
         CheckVerdict verdict;
         from_json(v, verdict);
         o.check = std::move(verdict);
       }},
  };
  read_fields(j, r, fields, "program run");
}

// The test pointer is not stored: the test's position is, beside it.
void to_json(json& j, const TestOutcome& t) {
  j = {{"error", bytes_json(t.error)},
       {"input_size", t.input_size},
       {"input", bytes_json(t.input)},
       {"validity", {{"verdict", static_cast<int>(t.validity.verdict)},
                     {"message", bytes_json(t.validity.message)},
                     {"validator", bytes_json(t.validity.validator)}}},
       {"runs", t.runs}};
}

void from_json(const json& j, TestOutcome& t) {
  static const Field<Validity> validity_fields[] = {
      {"verdict", [](const json& v, Validity& o) { o.verdict = enum_from(v, Validity::Verdict::Failed); }},
      {"message", [](const json& v, Validity& o) { o.message = bytes_from(v); }},
      {"validator", [](const json& v, Validity& o) { o.validator = bytes_from(v); }},
  };
  static const Field<TestOutcome> fields[] = {
      {"error", [](const json& v, TestOutcome& o) { o.error = bytes_from(v); }},
      {"input_size",
       [](const json& v, TestOutcome& o) { o.input_size = static_cast<std::size_t>(whole_in(v, 0, kLargestCount)); }},
      {"input", [](const json& v, TestOutcome& o) { o.input = bytes_from(v); }},
      {"validity", [](const json& v, TestOutcome& o) { read_fields(v, o.validity, validity_fields, "validity"); }},
      {"runs",
       [](const json& v, TestOutcome& o) {
         if (!v.is_array()) refuse("not a list");
         for (const auto& run : v) from_json(run, o.runs.emplace_back());
       }},
  };
  read_fields(j, t, fields, "test");
}

void to_json(json& j, const Resolved& r) {
  j = {{"programs", r.programs},
       {"checker", r.checker},
       {"validator", r.validator},
       {"time_limit", r.time_limit},
       {"derive_time_limit", r.derive_time_limit},
       {"errors", byte_list_json(r.errors)}};
}

void from_json(const json& j, Resolved& r) {
  static const Field<Resolved> fields[] = {
      {"programs",
       [](const json& v, Resolved& o) {
         if (!v.is_array()) refuse("not a list");
         for (const auto& path : v) o.programs.push_back(text_in(path));
       }},
      {"checker", [](const json& v, Resolved& o) { o.checker = text_in(v); }},
      {"validator", [](const json& v, Resolved& o) { o.validator = text_in(v); }},
      {"time_limit", [](const json& v, Resolved& o) { o.time_limit = seconds_in(v); }},
      {"derive_time_limit", [](const json& v, Resolved& o) { o.derive_time_limit = flag_in(v); }},
      {"errors", [](const json& v, Resolved& o) { o.errors = byte_list_from(v); }},
  };
  read_fields(j, r, fields, "resolved programs");
}

namespace {

json header_json(const PartHeader& h) {
  return {{"crosscheck_part", kFormat},     {"kind", h.kind},
          {"shard", h.shard.index},         {"shards", h.shard.count},
          {"problems_dir", h.problems_dir}, {"bin_dir", h.bin_dir},
          {"cwd", h.cwd},
          {"fingerprint", h.fingerprint}};
}

}  // namespace

std::string current_folder() {
  std::error_code ec;
  return std::filesystem::current_path(ec).string();
}

namespace {

constexpr const char* kHeaderFields[] = {"crosscheck_part", "kind", "shard", "shards",
                                         "problems_dir", "bin_dir", "cwd", "fingerprint"};

// A part holds its header's fields and the given ones of its kind, no others.
void only_fields(const json& j, std::initializer_list<const char*> body) {
  for (const auto& [key, value] : j.items()) {
    bool known = false;
    for (const char* name : kHeaderFields) known = known || key == name;
    for (const char* name : body) known = known || key == name;
    if (!known) refuse("unknown field '" + show_bytes(key, 40) + "'");
  }
}

}  // namespace

PartHeader part_header(const json& j) {
  static const Field<PartHeader> fields[] = {
      {"crosscheck_part",
       [](const json& v, PartHeader&) {
         if (whole_in(v, 0, 1000) != kFormat) refuse("unknown part format");
       }},
      {"kind",
       [](const json& v, PartHeader& h) {
         h.kind = text_in(v);
         if (h.kind != "run" && h.kind != "stress") refuse("neither run nor stress");
       }},
      {"shard", [](const json& v, PartHeader& h) { h.shard.index = static_cast<int>(whole_in(v, 1, kMostShards)); }},
      {"shards", [](const json& v, PartHeader& h) { h.shard.count = static_cast<int>(whole_in(v, 1, kMostShards)); }},
      {"problems_dir", [](const json& v, PartHeader& h) { h.problems_dir = text_in(v); }},
      {"bin_dir", [](const json& v, PartHeader& h) { h.bin_dir = text_in(v); }},
      {"cwd", [](const json& v, PartHeader& h) { h.cwd = text_in(v); }},
      {"fingerprint", [](const json& v, PartHeader& h) { h.fingerprint = v; }},
  };
  if (!j.is_object()) refuse("not an object");
  json header = json::object();
  for (const char* name : kHeaderFields)
    if (j.contains(name)) header[name] = j.at(name);
  PartHeader h;
  read_fields(header, h, fields, "header");
  if (h.shard.index > h.shard.count) refuse("bad shard number");
  return h;
}

json run_part_json(const PartHeader& header, const std::vector<ProblemOutcome>& outcomes,
                   const std::vector<std::vector<std::size_t>>& positions) {
  json j = header_json(header);
  json problems = json::array();
  for (std::size_t p = 0; p < outcomes.size(); ++p)
    problems.push_back({{"name", outcomes[p].problem->name},
                        {"resolved", outcomes[p].resolved},
                        {"positions", positions[p]},
                        {"tests", outcomes[p].tests}});
  j["problems"] = problems;
  return j;
}

namespace {

struct PartProblem {
  ProblemOutcome outcome;
  std::string name;
  std::vector<std::size_t> positions;
};

void read_problem(const json& j, PartProblem& p) {
  static const Field<PartProblem> fields[] = {
      {"name", [](const json& v, PartProblem& o) { o.name = text_in(v); }},
      {"resolved", [](const json& v, PartProblem& o) { from_json(v, o.outcome.resolved); }},
      {"positions",
       [](const json& v, PartProblem& o) {
         if (!v.is_array()) refuse("not a list");
         for (const auto& t : v) o.positions.push_back(static_cast<std::size_t>(whole_in(t, 0, kLargestCount)));
       }},
      {"tests",
       [](const json& v, PartProblem& o) {
         if (!v.is_array()) refuse("not a list");
         for (const auto& t : v) from_json(t, o.outcome.tests.emplace_back());
       }},
  };
  read_fields(j, p, fields, "problem");
  if (p.positions.size() != p.outcome.tests.size()) refuse("positions and tests differ in number");
}

}  // namespace

RunPart run_part_from_json(const json& j) {
  RunPart part;
  part.header = part_header(j);
  only_fields(j, {"problems"});
  if (part.header.kind != "run") refuse("not a run part");
  if (!j.contains("problems") || !j.at("problems").is_array()) refuse("no list of problems");
  for (const auto& item : j.at("problems")) {
    PartProblem p;
    read_problem(item, p);
    part.outcomes.push_back(std::move(p.outcome));
    part.names.push_back(std::move(p.name));
    part.positions.push_back(std::move(p.positions));
  }
  return part;
}

json stress_part_json(const StressPart& part) {
  json j = header_json(part.header);
  j["found"] = part.found;
  j["size"] = part.size;
  j["run"] = part.run;
  j["text"] = bytes_json(part.text);
  j["json"] = bytes_json(part.json);
  j["add"] = part.add ? json{{"comment", bytes_json(part.add->comment)},
                              {"line", bytes_json(part.add->line)}}
                      : json(nullptr);
  return j;
}

StressPart stress_part_from_json(const json& j) {
  static const Field<StressPart::Addition> add_fields[] = {
      {"comment", [](const json& v, StressPart::Addition& a) { a.comment = bytes_from(v); }},
      {"line", [](const json& v, StressPart::Addition& a) { a.line = bytes_from(v); }},
  };
  static const Field<StressPart> fields[] = {
      {"found", [](const json& v, StressPart& p) { p.found = flag_in(v); }},
      {"size", [](const json& v, StressPart& p) { p.size = static_cast<int>(whole_in(v, 0, 1000000000)); }},
      {"run", [](const json& v, StressPart& p) { p.run = static_cast<int>(whole_in(v, 0, 2147483647)); }},
      {"text", [](const json& v, StressPart& p) { p.text = bytes_from(v); }},
      {"json", [](const json& v, StressPart& p) { p.json = bytes_from(v); }},
      {"add",
       [](const json& v, StressPart& p) {
         if (v.is_null()) return;
         StressPart::Addition add;
         read_fields(v, add, add_fields, "addition");
         p.add = std::move(add);
       }},
  };
  StressPart part;
  part.header = part_header(j);
  if (part.header.kind != "stress") refuse("not a stress part");
  json body = j;
  for (const char* name : kHeaderFields) body.erase(name);
  read_fields(body, part, fields, "stress part");
  if (part.found && part.run < 1) refuse("a finding without its run number");
  return part;
}

Status write_part_file(const std::string& path, const json& part) {
  return replace_whole_file(path, part.dump() + "\n", 0644);
}

namespace {

// The bytes of a regular file of at most `cap` bytes; a FIFO, a device or a
// folder is refused at once, without blocking on it.
Result<std::string> read_bounded_regular(const std::string& path, std::size_t cap) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Diagnostic{"", 0, std::string("cannot read it: ") + std::strerror(errno)};
  std::string bytes, error;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) error = "not a regular file";
  else if (ok && static_cast<std::uintmax_t>(st.st_size) > cap) error = "larger than 1 GiB";
  ok = ok && error.empty();
  char buffer[1 << 16];
  while (ok) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = std::string("cannot read it: ") + std::strerror(errno);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > cap) error = "larger than 1 GiB";
    ok = error.empty();
  }
  close(fd);
  if (!error.empty()) return Diagnostic{"", 0, error};
  return bytes;
}

}  // namespace

Result<json> read_part_file(const std::string& path) {
  Result<std::string> read = read_bounded_regular(path, kLargestPart);
  if (!read) return read.diagnostic();
  const std::string& text = *read;
  // Deeper nesting than any part has is refused while parsing, before
  // anything recursive walks it.
  bool too_deep = false;
  json::parser_callback_t depth_check = [&](int depth, json::parse_event_t, json&) {
    if (depth > kDeepestPart) too_deep = true;
    return !too_deep;
  };
  json j;
  try {
    j = json::parse(text, depth_check, true);
  } catch (const json::exception&) {
    j = json(json::value_t::discarded);
  }
  if (too_deep) return Diagnostic{"", 0, "not a part file (nested deeper than " + std::to_string(kDeepestPart) + ")"};
  if (j.is_discarded() || !j.is_object()) return Diagnostic{"", 0, "not a part file (no JSON object)"};
  return j;
}

}  // namespace crosscheck
