#include "reporting/part_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "problem/text.h"
#include "running/temp_dir.h"

namespace crosscheck {

using nlohmann::json;

namespace {

// 2: every field of the data model's description (1 lacked the partial
// scores, the computing time, the busy mark, the limits and the output cases,
// and the header the walls a shard lacked and whether a signal stopped it).
constexpr int kFormat = 2;
constexpr std::size_t kLargestPart = std::size_t{1} << 30;
constexpr int kDeepestPart = 64;

// ---- Writing: each described field as JSON.

bool valid_utf8(const std::string& bytes) {
  try {
    (void)json(bytes).dump();
    return true;
  } catch (const json::type_error&) {
    return false;
  }
}

// The length of the bytes as a JSON string, escapes included.
std::size_t escaped_length(const std::string& bytes) {
  std::size_t length = 0;
  for (unsigned char c : bytes) {
    bool short_escape = c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t';
    length += short_escape ? 2 : c < 0x20 ? 6 : 1;
  }
  return length;
}

// A string where that is valid and no longer than hex would be (so that an
// answer of control bytes does not grow sixfold), else hex.
json bytes_json(const std::string& bytes) {
  if (escaped_length(bytes) <= 2 * bytes.size() && valid_utf8(bytes)) return bytes;
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return {{"hex", hex}};
}

template <typename T>
inline constexpr bool kIsList = false;
template <typename T>
inline constexpr bool kIsList<std::vector<T>> = true;
template <typename T>
inline constexpr bool kIsOptional = false;
template <typename T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <typename T, typename Encoding>
json stored_json(const T& value, Encoding encoding);

// The fields of a described object, each under its name.
struct PartWriter {
  json& into;
  template <typename T, typename Encoding, typename... Shown>
  void operator()(const char* name, const T& value, Encoding encoding, Shown...) {
    into[name] = stored_json(value, encoding);
  }
};

// The fields the description of Of names, taken from value (an Of, or a
// struct with the same members).
template <typename Of, typename T>
json described_json_of(const T& value) {
  json j = json::object();
  PartWriter writer{j};
  Described<Of>::each(value, writer);
  return j;
}

template <typename T>
json described_json(const T& value) {
  return described_json_of<T>(value);
}

template <typename T, typename Encoding>
json stored_json(const T& value, Encoding encoding) {
  if constexpr (kIsList<T>) {
    json list = json::array();
    for (const auto& item : value) list.push_back(stored_json(item, encoding));
    return list;
  } else if constexpr (kIsOptional<T>) {
    return value ? stored_json(*value, encoding) : json(nullptr);
  } else if constexpr (std::is_same_v<Encoding, Nested>) {
    return described_json(value);
  } else if constexpr (std::is_same_v<Encoding, Bytes>) {
    return bytes_json(value);
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<int>(value);
  } else {
    return value;  // Text, Flag, Number, Whole, Verbatim: JSON holds them as they are
  }
}

// ---- Reading: each described field checked against its description, so
// that a forged or damaged part is refused instead of shown.

Diagnostic refusal(std::string why) { return Diagnostic{"", 0, std::move(why)}; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

Status read_stored(const json& j, std::string& into, Bytes) {
  if (j.is_string()) {
    into = j.get<std::string>();
    return Done{};
  }
  if (!j.is_object() || j.size() != 1 || !j.contains("hex") || !j.at("hex").is_string())
    return refusal("not a byte string");
  const std::string& hex = j.at("hex").get_ref<const std::string&>();
  if (hex.size() % 2) return refusal("odd hex string in a part file");
  into.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = hex_digit(hex[i]), low = hex_digit(hex[i + 1]);
    if (high < 0 || low < 0) return refusal("bad hex digit in a part file");
    into += static_cast<char>(high * 16 + low);
  }
  return Done{};
}

Status read_stored(const json& j, std::string& into, Text) {
  if (!j.is_string()) return refusal("not a string");
  into = j.get<std::string>();
  return Done{};
}

Status read_stored(const json& j, bool& into, Flag) {
  if (!j.is_boolean()) return refusal("not true or false");
  into = j.get<bool>();
  return Done{};
}

Status read_stored(const json& j, double& into, Number range) {
  if (!j.is_number()) return refusal("not a number");
  double value = j.get<double>();
  if (!std::isfinite(value) || value < range.lo || value > range.hi) return refusal("out of range");
  into = value;
  return Done{};
}

// A whole number in [lo, hi]; a fraction or anything outside is refused.
Result<long long> whole_in(const json& j, long long lo, long long hi) {
  if (j.is_number_unsigned()) {
    auto value = j.get<unsigned long long>();
    if (hi < 0 || value > static_cast<unsigned long long>(hi) || static_cast<long long>(value) < lo)
      return refusal("out of range");
    return static_cast<long long>(value);
  }
  if (!j.is_number_integer()) return refusal("not a whole number");
  long long value = j.get<long long>();
  if (value < lo || value > hi) return refusal("out of range");
  return value;
}

template <std::integral T>
Status read_stored(const json& j, T& into, Whole range) {
  Result<long long> value = whole_in(j, range.lo, range.hi);
  if (!value) return value.diagnostic();
  into = static_cast<T>(*value);
  return Done{};
}

// An enumeration stored as its number, checked to be one of its values.
template <typename E>
Status read_stored(const json& j, E& into, Enumerator<E> range) {
  Result<long long> value = whole_in(j, 0, static_cast<long long>(range.last));
  if (!value) return value.diagnostic();
  into = static_cast<E>(*value);
  return Done{};
}

Status read_stored(const json& j, json& into, Verbatim) {
  into = j;
  return Done{};
}

template <typename T>
Status read_described(const json& j, T& into);

template <typename T, typename Encoding>
Status read_field(const json& j, T& into, Encoding encoding) {
  if constexpr (kIsList<T>) {
    if (!j.is_array()) return refusal("not a list");
    into.clear();
    for (const auto& item : j)
      if (Status read = read_field(item, into.emplace_back(), encoding); !read) return read;
    return Done{};
  } else if constexpr (kIsOptional<T>) {
    into.reset();
    if (j.is_null()) return Done{};
    if (Status read = read_field(j, into.emplace(), encoding); !read) return read;
    return Done{};
  } else if constexpr (std::is_same_v<Encoding, Nested>) {
    return read_described(j, into);
  } else {
    return read_stored(j, into, encoding);
  }
}

// Reads the described fields from an object, the first refusal kept.
struct PartReader {
  const json& from;
  const char* what;
  Status status = Done{};
  template <typename T, typename Encoding, typename... Shown>
  void operator()(const char* name, T& into, Encoding encoding, Shown...) {
    if (!status) return;
    auto at = from.find(name);
    if (at == from.end()) {
      status = refusal(std::string(what) + ": no field '" + name + "'");
      return;
    }
    if (Status read = read_field(*at, into, encoding); !read)
      status = refusal(std::string(what) + ": field '" + name + "': " + read.diagnostic().message);
  }
};

// An object holding `names` and no other field.
Status only_fields(const json& j, const std::vector<const char*>& names, const std::string& what) {
  for (const auto& [key, value] : j.items()) {
    bool known = false;
    for (const char* name : names) known = known || key == name;
    if (!known) return refusal(what + "unknown field '" + show_bytes(key, 40) + "'");
  }
  return Done{};
}

template <typename T>
Status read_described(const json& j, T& into) {
  const char* what = Described<T>::name;
  if (!j.is_object()) return refusal(std::string(what) + " is not an object");
  static const std::vector<const char*> names = described_names<T>();
  if (Status known = only_fields(j, names, std::string(what) + ": "); !known) return known;
  PartReader reader{j, what};
  Described<T>::each(into, reader);
  return reader.status;
}

// Per problem of a run part: its outcome (problem and test pointers left
// null), its name and the positions of its tests in the manifest's list.
struct PartProblem {
  std::string name;
  std::vector<std::size_t> positions;
  ProblemOutcome outcome;
};

// The same fields of an outcome being written, without a copy.
struct PartProblemView {
  const std::string& name;
  const std::vector<std::size_t>& positions;
  const ProblemOutcome& outcome;
};

}  // namespace

template <>
struct Described<PartProblem> {
  static constexpr const char* name = "problem";
  static void each(auto& p, auto& field) {
    field("name", p.name, Text{});
    field("positions", p.positions, Whole{0, kLargestCount});
    Described<ProblemOutcome>::each(p.outcome, field);
  }
};

namespace {

// The header's fields and the format's number.
std::vector<const char*> header_names() {
  std::vector<const char*> names = described_names<PartHeader>();
  names.insert(names.begin(), "crosscheck_part");
  return names;
}

json header_json(const PartHeader& h) {
  json j = described_json(h);
  j["crosscheck_part"] = kFormat;
  return j;
}

Status check_format(const json& header) {
  auto at = header.find("crosscheck_part");
  if (at == header.end()) return refusal("header: no field 'crosscheck_part'");
  Result<long long> format = whole_in(*at, 0, 1000);
  if (!format) return refusal("header: field 'crosscheck_part': " + format.diagnostic().message);
  if (*format != kFormat) return refusal("header: field 'crosscheck_part': unknown part format");
  return Done{};
}

}  // namespace

std::string current_folder() {
  std::error_code ec;
  return std::filesystem::current_path(ec).string();
}

Result<PartHeader> part_header(const json& j) {
  if (!j.is_object()) return refusal("not an object");
  json header = json::object();
  for (const char* name : header_names())
    if (j.contains(name)) header[name] = j.at(name);
  if (Status format = check_format(header); !format) return format.diagnostic();
  header.erase("crosscheck_part");
  PartHeader h;
  if (Status read = read_described(header, h); !read) return read.diagnostic();
  if (h.kind != "run" && h.kind != "stress") return refusal("header: field 'kind': neither run nor stress");
  if (h.shard.index > h.shard.count) return refusal("bad shard number");
  return h;
}

json run_part_json(const PartHeader& header, const std::vector<ProblemOutcome>& outcomes,
                   const std::vector<std::vector<std::size_t>>& positions) {
  json j = header_json(header);
  json problems = json::array();
  for (std::size_t p = 0; p < outcomes.size(); ++p)
    problems.push_back(
        described_json_of<PartProblem>(PartProblemView{outcomes[p].problem->name, positions[p], outcomes[p]}));
  j["problems"] = problems;
  return j;
}

Result<RunPart> run_part_from_json(const json& j) {
  Result<PartHeader> header = part_header(j);
  if (!header) return header.diagnostic();
  std::vector<const char*> names = header_names();
  names.push_back("problems");
  if (Status known = only_fields(j, names, ""); !known) return known.diagnostic();
  if (header->kind != "run") return refusal("not a run part");
  if (!j.contains("problems") || !j.at("problems").is_array()) return refusal("no list of problems");
  RunPart part;
  part.header = std::move(*header);
  for (const auto& item : j.at("problems")) {
    PartProblem p;
    if (Status read = read_described(item, p); !read) return read.diagnostic();
    if (p.positions.size() != p.outcome.tests.size()) return refusal("positions and tests differ in number");
    part.outcomes.push_back(std::move(p.outcome));
    part.names.push_back(std::move(p.name));
    part.positions.push_back(std::move(p.positions));
  }
  return part;
}

json stress_part_json(const StressPart& part) {
  json j = header_json(part.header);
  j.update(described_json(part));
  return j;
}

Result<StressPart> stress_part_from_json(const json& j) {
  Result<PartHeader> header = part_header(j);
  if (!header) return header.diagnostic();
  if (header->kind != "stress") return refusal("not a stress part");
  json body = j;
  for (const char* name : header_names()) body.erase(name);
  StressPart part;
  if (Status read = read_described(body, part); !read) return read.diagnostic();
  part.header = std::move(*header);
  if (part.found && part.run < 1) return refusal("a finding without its run number");
  return part;
}

json kept_run_json(const ProgramRun& run) { return described_json(run); }

Result<ProgramRun> kept_run_from_json(const json& j) {
  ProgramRun run;
  if (Status read = read_described(j, run); !read) return read.diagnostic();
  return run;
}

json kept_test_json(const KeptTest& test) { return described_json(test); }

Result<KeptTest> kept_test_from_json(const json& j) {
  KeptTest test;
  if (Status read = read_described(j, test); !read) return read.diagnostic();
  return test;
}

Status write_part_file(const std::string& path, const json& part) {
  // Only its owner reads a part: it holds every answer, on shared storage.
  return replace_whole_file(path, part.dump() + "\n", 0600);
}

namespace {

// The bytes of a regular file of at most `cap` bytes; a FIFO, a device or a
// folder is refused at once, without blocking on it.
Result<std::string> read_bounded_regular(const std::string& path, std::size_t cap) {
  const std::string too_large = cap == kLargestPart ? "larger than 1 GiB" : "larger than " + std::to_string(cap) + " bytes";
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Diagnostic{"", 0, std::string("cannot read it: ") + std::strerror(errno)};
  std::string bytes, error;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) error = "not a regular file";
  else if (ok && static_cast<std::uintmax_t>(st.st_size) > cap) error = too_large;
  ok = ok && error.empty();
  char buffer[1 << 16];
  while (ok) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = std::string("cannot read it: ") + std::strerror(errno);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > cap) error = too_large;
    ok = error.empty();
  }
  close(fd);
  if (!error.empty()) return Diagnostic{"", 0, error};
  return bytes;
}

}  // namespace

Result<json> read_part_file(const std::string& path) { return read_json_file(path, kLargestPart); }

Result<json> read_json_file(const std::string& path, std::size_t cap) {
  Result<std::string> read = read_bounded_regular(path, cap);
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
