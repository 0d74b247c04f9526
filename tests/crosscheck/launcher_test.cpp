// The runs crosscheck starts through its launcher: memory figures that are
// the program's own (a small real program beside one whose large answer
// crosscheck holds), a program the system refuses to start, and runs free
// to use every CPU once started.

#include <gtest/gtest.h>
#include <sched.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

using nlohmann::json;

const std::string kFixtures = FIXTURE_DIR;

json run_fixture(const std::string& problem, const std::string& bin, int expected_status) {
  auto r = support::run("crosscheck", {"--problems", kFixtures, "--bin", bin, "-j", "1", "--json",
                                       "run", problem});
  EXPECT_EQ(r.status, expected_status) << r.err;
  return json::parse(r.out)["problems"][0];
}

TEST(CrosscheckLauncher, MemoryIsTheProgramsOwnNotCrosschecks) {
  // flood.sh writes 32 MiB that crosscheck keeps until the end; tableau4
  // runs after it on every test and peaks at well under a megabyte.
  json p = run_fixture("memory", BIN_DIR, 0);
  ASSERT_EQ(p["tests"].size(), 3u);
  for (const auto& t : p["tests"]) {
    ASSERT_EQ(t["runs"][0]["answer_size"], 32u << 20);
    long kb = t["runs"][1]["max_rss_kb"];
    EXPECT_GT(kb, 0);
    EXPECT_LT(kb, 32 * 1024) << "tableau4 charged crosscheck's memory on " << t["text"];
#ifndef __SANITIZE_ADDRESS__  // instrumented programs are far bigger
    EXPECT_LT(kb, 1536) << "tableau4 on " << t["text"];
#endif
  }
}

TEST(CrosscheckLauncher, ProgramThatCannotStartIsReportedWithTheReason) {
  json p = run_fixture("unstartable", kFixtures + "/bin", 2);
  const json& run = p["tests"][0]["runs"][1];
  EXPECT_EQ(run["group"], "ERR");
  EXPECT_EQ(run["end"], "not started");
  EXPECT_NE(run["error"].get<std::string>().find("Exec format error"), std::string::npos) << run;
  EXPECT_EQ(p["tests"][0]["runs"][0]["group"], "A");
}

TEST(CrosscheckLauncher, ARunGoingOnMayUseEveryCpu) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::string cpus = std::to_string(CPU_COUNT(&allowed)) + "\n";
  json p = run_fixture("pinned", BIN_DIR, 0);
  EXPECT_EQ(p["tests"][0]["runs"][0]["answer"], cpus + cpus) << p["tests"][0]["runs"][0];
}

}  // namespace
