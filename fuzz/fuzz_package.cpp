// The problem package readers on arbitrary bytes: the YAML subset either
// gives a document no deeper than its limit or an error with a line, and
// the default output validator, given the first half as the answer and the
// second as the output, accepts any text compared with itself and explains
// every rejection.

#include <string>
#include <string_view>

#include "check.h"
#include "problem/package_yaml.h"
#include "running/default_output_validator.h"

namespace {

int depth(const crosscheck::YamlNode& node) {
  int deepest = 0;
  for (const auto& [key, value] : node.map) deepest = std::max(deepest, depth(value));
  for (const auto& value : node.seq) deepest = std::max(deepest, depth(value));
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace crosscheck;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  auto doc = parse_yaml(bytes);
  FUZZ_CHECK(doc ? depth(*doc) <= kMaxYamlDepth + 1 : !doc.diagnostic().message.empty());

  std::string_view answer = bytes.substr(0, size / 2), output = bytes.substr(size / 2);
  for (bool space : {false, true}) {
    DefaultValidatorOptions options;
    options.space_change_sensitive = space;
    options.absolute_tolerance = 1e-6;
    FUZZ_CHECK(default_output_validate(answer, answer, options).accepted);
    auto v = default_output_validate(answer, output, options);
    FUZZ_CHECK(v.accepted == v.message.empty());
  }
  return 0;
}
