#include "reporting/part_file.h"

#include <filesystem>
#include <stdexcept>

#include "reporting/render_html.h"
#include "running/temp_dir.h"

namespace crosscheck {

using nlohmann::json;

namespace {

constexpr int kFormat = 1;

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
  const std::string hex = j.at("hex").get<std::string>();
  if (hex.size() % 2) throw std::runtime_error("odd hex string in a part file");
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2)
    bytes += static_cast<char>(hex_digit(hex[i]) * 16 + hex_digit(hex[i + 1]));
  return bytes;
}

std::vector<std::string> byte_list_from(const json& j) {
  std::vector<std::string> list;
  for (const auto& item : j) list.push_back(bytes_from(item));
  return list;
}

// An enumeration stored as its number, checked to be one of its values.
template <typename E>
E enum_from(const json& j, E last) {
  int value = j.get<int>();
  if (value < 0 || value > static_cast<int>(last)) throw std::runtime_error("unknown enumeration value");
  return static_cast<E>(value);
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
  r.end = enum_from(j.at("end"), End::Interrupted);
  j.at("code").get_to(r.code);
  r.out = bytes_from(j.at("out"));
  r.err = bytes_from(j.at("err"));
  j.at("seconds").get_to(r.seconds);
  j.at("wall_seconds").get_to(r.wall_seconds);
  j.at("max_rss_kb").get_to(r.max_rss_kb);
  r.error = bytes_from(j.at("error"));
}

void to_json(json& j, const CheckVerdict& v) {
  j = {{"accepted", v.accepted}, {"failed", v.failed}, {"comment", bytes_json(v.comment)}, {"run", v.run}};
}

void from_json(const json& j, CheckVerdict& v) {
  j.at("accepted").get_to(v.accepted);
  j.at("failed").get_to(v.failed);
  v.comment = bytes_from(j.at("comment"));
  j.at("run").get_to(v.run);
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
  j.at("program").get_to(r.program);
  r.skip = enum_from(j.at("skip"), Skip::CompileError);
  j.at("result").get_to(r.result);
  r.answer = bytes_from(j.at("answer"));
  j.at("answer_missing").get_to(r.answer_missing);
  r.progress = byte_list_from(j.at("progress"));
  if (!j.at("check").is_null()) r.check = j.at("check").get<CheckVerdict>();
}

// The test pointer is not stored: the test's position is, beside it.
void to_json(json& j, const TestOutcome& t) {
  j = {{"error", bytes_json(t.error)},
       {"input_size", t.input_size},
       {"input", bytes_json(t.input)},
       {"validity", {{"verdict", static_cast<int>(t.validity.verdict)},
                     {"message", bytes_json(t.validity.message)}}},
       {"runs", t.runs}};
}

void from_json(const json& j, TestOutcome& t) {
  t.error = bytes_from(j.at("error"));
  j.at("input_size").get_to(t.input_size);
  t.input = bytes_from(j.at("input"));
  t.validity.verdict = enum_from(j.at("validity").at("verdict"), Validity::Verdict::Failed);
  t.validity.message = bytes_from(j.at("validity").at("message"));
  j.at("runs").get_to(t.runs);
}

void to_json(json& j, const Resolved& r) {
  j = {{"programs", r.programs},
       {"checker", r.checker},
       {"validator", r.validator},
       {"time_limit", r.time_limit},
       {"errors", byte_list_json(r.errors)}};
}

void from_json(const json& j, Resolved& r) {
  j.at("programs").get_to(r.programs);
  j.at("checker").get_to(r.checker);
  j.at("validator").get_to(r.validator);
  j.at("time_limit").get_to(r.time_limit);
  r.errors = byte_list_from(j.at("errors"));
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

PartHeader part_header(const json& j) {
  if (j.at("crosscheck_part").get<int>() != kFormat) throw std::runtime_error("unknown part format");
  PartHeader h;
  j.at("kind").get_to(h.kind);
  j.at("shard").get_to(h.shard.index);
  j.at("shards").get_to(h.shard.count);
  j.at("problems_dir").get_to(h.problems_dir);
  j.at("bin_dir").get_to(h.bin_dir);
  j.at("cwd").get_to(h.cwd);
  h.fingerprint = j.at("fingerprint");
  if (h.shard.count < 1 || h.shard.index < 1 || h.shard.index > h.shard.count)
    throw std::runtime_error("bad shard number");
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

RunPart run_part_from_json(const json& j) {
  RunPart part;
  part.header = part_header(j);
  for (const auto& p : j.at("problems")) {
    ProblemOutcome o;
    p.at("resolved").get_to(o.resolved);
    p.at("tests").get_to(o.tests);
    part.outcomes.push_back(std::move(o));
    part.names.push_back(p.at("name").get<std::string>());
    part.positions.push_back(p.at("positions").get<std::vector<std::size_t>>());
    if (part.positions.back().size() != part.outcomes.back().tests.size())
      throw std::runtime_error("positions and tests differ in number");
  }
  return part;
}

json stress_part_json(const StressPart& part) {
  json j = header_json(part.header);
  j["found"] = part.found;
  j["size"] = part.size;
  j["text"] = bytes_json(part.text);
  j["json"] = bytes_json(part.json);
  return j;
}

StressPart stress_part_from_json(const json& j) {
  StressPart part;
  part.header = part_header(j);
  j.at("found").get_to(part.found);
  j.at("size").get_to(part.size);
  part.text = bytes_from(j.at("text"));
  part.json = bytes_from(j.at("json"));
  return part;
}

bool write_part_file(const std::string& path, const json& part, std::string* error) {
  return write_html_file(path, part.dump() + "\n", error);
}

std::optional<json> read_part_file(const std::string& path, std::string* error) {
  std::string text;
  if (!read_whole_file(path, &text)) {
    *error = "cannot read it";
    return std::nullopt;
  }
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    *error = "not a part file (no JSON object)";
    return std::nullopt;
  }
  return j;
}

}  // namespace crosscheck
