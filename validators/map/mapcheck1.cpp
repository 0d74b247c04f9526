// mapcheck1: the strict map validator. A vertex of degree 3 fails at once;
// the census is followed by all four structural checks.
#include "platform/big_stack.h"
#include "validators/map/checks.h"
#include "validators/map/map_model.h"
#include "validators/map/verdict.h"

static void check_list() {
  mapcheck::read_map();
  mapcheck::classify(mapcheck::DegreeThree::kFails);
  mapcheck::census();
  mapcheck::check_map_connectivity();
  mapcheck::check_ring_cycle("Ring in cycle: OK\n");
  mapcheck::check_ring_connectivity();
  mapcheck::check_outside_connections();
}

static int body(int, char**) { return mapcheck::run("mapcheck1", check_list); }

PLATFORM_MAIN(body)
