// The manifest parser on arbitrary text: besides not crashing, every error
// names the file and a line, tests come in line order, program names are
// unique, and every `[...]` selection names only programs of the manifest.

#include <set>
#include <string_view>

#include "check.h"
#include "problem/manifest.h"

namespace {

// A relative path without a ".." step: what the parser lets through.
bool stays_below(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = path.find('/', start);
    if (path.substr(start, slash - start) == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  crosscheck::Problem p = crosscheck::parse_manifest(text, "m");
  for (const auto& e : p.errors) FUZZ_CHECK(e.starts_with("m:"));
  // A problem without programs cannot run; one with programs may still be
  // stopped by an error (an unknown name) before anything runs.
  if (p.programs.empty()) FUZZ_CHECK(!p.usable);
  if (!p.usable) FUZZ_CHECK(p.programs.empty() || !p.errors.empty());
  std::set<std::string> names(p.programs.begin(), p.programs.end());
  FUZZ_CHECK(names.size() == p.programs.size());
  int last = 0;
  for (const auto& t : p.tests) {
    FUZZ_CHECK(t.line > last);
    last = t.line;
    for (const auto& o : t.only) FUZZ_CHECK(names.count(o) == 1);
    if (t.kind == crosscheck::SourceKind::Generator) FUZZ_CHECK(!t.argv.empty());
    if (t.kind == crosscheck::SourceKind::File) FUZZ_CHECK(stays_below(t.path));
  }
  if (p.time_limit) FUZZ_CHECK(*p.time_limit > 0 && *p.time_limit <= 86400);
  return 0;
}
