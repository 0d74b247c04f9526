// mapcheck2: the map validator that takes a vertex of degree 3 for a ring
// vertex and leaves out the map connectivity check.
#include "platform/big_stack.h"
#include "validators/map/checks.h"
#include "validators/map/map_model.h"
#include "validators/map/verdict.h"

static void check_list() {
  mapcheck::read_map();
  mapcheck::classify(mapcheck::DegreeThree::kRing);
  mapcheck::census();
  mapcheck::check_ring_cycle("Ring in cycle: OK\n");
  mapcheck::check_ring_connectivity();
  mapcheck::check_outside_connections();
}

static int body(int, char**) { return mapcheck::run("mapcheck2", check_list); }

PLATFORM_MAIN(body)
