// mapcheck3: the map validator that takes a vertex of degree 3 for a ring
// vertex, asks in its census for as many vertices of degree 1 as of degree 4,
// and has no outside-connection check.
#include "platform/big_stack.h"
#include "validators/map/checks.h"
#include "validators/map/map_model.h"
#include "validators/map/verdict.h"

static mapcheck::DegreeCensus degrees;  // vertices counted by degree

static bool leaves_match_degree_four() { return degrees.of(1) == degrees.of(4); }

static void check_list() {
  mapcheck::read_map();
  degrees.make(mapcheck::n);
  mapcheck::classify(mapcheck::DegreeThree::kRing, &degrees);
  mapcheck::census(leaves_match_degree_four);
  mapcheck::check_ring_cycle("All ring-vertexes are in cycle: OK\n");
  mapcheck::check_map_connectivity();
  mapcheck::check_ring_connectivity();
}

static int body(int, char**) { return mapcheck::run("mapcheck3", check_list); }

PLATFORM_MAIN(body)
