// Maps of a million vertices whose ordinary part is one long chain: the
// union-find trees grow a million deep, and every validator must still give
// its verdict under the default stack limit.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "map_harness.h"

namespace {

constexpr int kChain = 1000000;

// The standard map's kremlin 1 and ring 2..6, outer vertices 7..10 at ring
// vertices 3..6, and at ring vertex 2 a chain of kChain ordinary vertices
// 11..kChain + 10, entered at its low end (ascending) or its high end.
// `lone` adds one more vertex without edges.
std::string chain_map(bool ascending, bool lone) {
  const int n = kChain + 10 + (lone ? 1 : 0);
  const int m = 14 + kChain;
  std::string s = std::to_string(n) + " " + std::to_string(m) + "\n";
  s += "1 2\n1 3\n1 4\n1 5\n1 6\n2 3\n3 4\n4 5\n5 6\n6 2\n3 7\n4 8\n5 9\n6 10\n";
  s.reserve(s.size() + 16u * kChain);
  const int first = ascending ? 11 : kChain + 10;
  const int step = ascending ? 1 : -1;
  s += "2 " + std::to_string(first) + "\n";
  for (int i = 0, v = first; i + 1 < kChain; ++i, v += step) {
    s += std::to_string(v) + " " + std::to_string(v + step) + "\n";
  }
  return s;
}

struct ScaleCase {
  bool ascending;
  bool lone;
};

std::ostream& operator<<(std::ostream& os, const ScaleCase& c) {
  return os << (c.ascending ? "ascending" : "descending") << (c.lone ? " with a lone vertex" : "");
}

class MapMillionVertexChain : public testing::TestWithParam<ScaleCase> {};

TEST_P(MapMillionVertexChain, GivesTheVerdictOfItsShape) {
  const auto [ascending, lone] = GetParam();
  const std::string map_in = chain_map(ascending, lone);
  for (const std::string& program : maptest::kPrograms) {
    SCOPED_TRACE(program);
    const auto o = maptest::run_on(program, map_in);
    ASSERT_TRUE(o.run.exited) << "signal " << o.run.signal << "\n" << o.run.err;
    EXPECT_EQ(o.run.status, 0);
    // A lone vertex fails map connectivity, which mapcheck2 does not check.
    const std::size_t all = maptest::full_progress(program).size();
    const bool accepted = !lone || program == "mapcheck2";
    const std::size_t lines = accepted ? all : program == "mapcheck1" ? 2 : 3;
    EXPECT_EQ(o.map_out, accepted ? "Yes\n" : "No\n");
    EXPECT_EQ(o.run.err, maptest::progress_after(program, lines));
  }
}

INSTANTIATE_TEST_SUITE_P(Validators, MapMillionVertexChain,
                         testing::Values(ScaleCase{true, false}, ScaleCase{false, false},
                                         ScaleCase{true, true}),
                         [](const testing::TestParamInfo<ScaleCase>& info) {
                           return std::string(info.param.ascending ? "Ascending" : "Descending") +
                                  (info.param.lone ? "WithLoneVertex" : "");
                         });

}  // namespace
