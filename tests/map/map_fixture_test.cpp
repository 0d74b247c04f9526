// Every named fixture map through all three validators: map.out must hold the
// expected verdict and standard error exactly the progress lines of the checks
// passed before it.

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>

#include "map_harness.h"

namespace {

// How far one validator gets on a map: the number of progress lines it
// writes and whether it accepts.
struct Expect {
  std::size_t lines;
  bool accepted;
};
constexpr Expect yes(std::size_t lines) { return {lines, true}; }
constexpr Expect no(std::size_t lines) { return {lines, false}; }

struct FixtureCase {
  const char* name;  // fixtures/<name>.in
  Expect expect[3];  // mapcheck1, mapcheck2, mapcheck3
};

std::ostream& operator<<(std::ostream& os, const FixtureCase& c) { return os << c.name; }

const FixtureCase kCases[] = {
    // The standard map: kremlin 1, ring 2..6, outer vertex r + 5 at each ring vertex r.
    {"standard", {yes(6), yes(5), yes(5)}},
    {"standard_free_format", {yes(6), yes(5), yes(5)}},
    {"extra_pair_after_edges", {yes(6), yes(5), yes(5)}},
    {"inner_path_to_ring", {yes(6), yes(5), yes(5)}},
    {"outer_vertices_joined", {no(5), no(4), no(0)}},
    {"isolated_vertex", {no(2), yes(5), no(3)}},
    {"ring_vertex_off_kremlin", {no(2), yes(5), no(0)}},
    {"two_ring_triangles", {no(4), no(3), no(4)}},
    {"ring_vertex_of_degree_three", {no(0), yes(5), no(3)}},
    {"kremlin_edge_doubled", {no(0), no(0), no(0)}},
    {"without_vertex_11", {no(0), yes(5), yes(5)}},
    {"wheel", {no(0), yes(5), yes(5)}},
    {"wheel_with_chord", {no(0), no(2), no(0)}},
    {"wheel_ring_edge_doubled", {no(0), no(2), no(0)}},
    {"separate_edge", {no(2), yes(5), no(0)}},
    {"leaf_extended", {yes(6), yes(5), yes(5)}},
    {"kremlin_edges_into_one_piece", {no(2), no(4), no(3)}},
    {"single_vertex", {no(0), no(0), no(0)}},
    // A loop counts twice in its vertex's degree and in the ring cycle check.
    {"loop_makes_second_kremlin", {no(0), no(0), no(0)}},
    {"looped_extra_vertex", {no(2), yes(5), no(3)}},
    {"ring_of_loops", {no(4), no(3), no(4)}},
    {"loops_beyond_vertex_count", {no(0), no(0), no(0)}},
};

class MapFixture : public testing::TestWithParam<FixtureCase> {};

TEST_P(MapFixture, VerdictAndProgressLines) {
  const FixtureCase& c = GetParam();
  const std::string map_in = support::read_file(std::string(MAP_FIXTURE_DIR) + "/" + c.name + ".in");
  for (std::size_t p = 0; p < maptest::kPrograms.size(); ++p) {
    const std::string& program = maptest::kPrograms[p];
    SCOPED_TRACE(program);
    const Expect e = c.expect[p];
    if (e.accepted) {
      ASSERT_EQ(e.lines, maptest::full_progress(program).size());
    }
    const auto o = maptest::run_on(program, map_in);
    ASSERT_TRUE(o.run.exited) << "signal " << o.run.signal << "\n" << o.run.err;
    EXPECT_EQ(o.run.status, 0);
    EXPECT_EQ(o.map_out, e.accepted ? "Yes\n" : "No\n");
    EXPECT_EQ(o.run.err, maptest::progress_after(program, e.lines));
    EXPECT_EQ(o.run.out, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Validators, MapFixture, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FixtureCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
