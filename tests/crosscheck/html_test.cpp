// crosscheck run --html: the page's text escaping, the cells marked as moved
// since their approval, the file as a user gets it, and the page as a
// browser shows it (headless chromium: the DOM a reader sees, and a
// screenshot in the build folder for a person to look at).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "comparing/compare.h"
#include "reporting/render_html.h"
#include "reporting/render_table.h"
#include "matrix/execute.h"
#include "support/run_program.h"

namespace {

using namespace crosscheck;

const std::string kFixtures = FIXTURE_DIR;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

support::RunResult crosscheck_html(const std::string& page, std::vector<std::string> problems) {
  std::vector<std::string> args = {"--problems", kFixtures, "--bin", kFixtures + "/bin", "run"};
  args.insert(args.end(), problems.begin(), problems.end());
  args.insert(args.end(), {"--html", page});
  return support::run("crosscheck", args);
}

TEST(CrosscheckHtml, TextIsEscapedAndOddBytesAreShown) {
  EXPECT_EQ(html_text("<a href='x'>&\"</a>", 100, false),
            "&lt;a href=&#39;x&#39;&gt;&amp;&quot;&lt;/a&gt;");
  EXPECT_EQ(html_text("caf\xE9\x01\t\\x41\n", 100, false), "caf\\xE9\\x01\\t\\\\x41\\n");
  EXPECT_EQ(html_text("a\nb", 100, true), "a\nb");
  EXPECT_EQ(html_text("abcdef", 3, false), "abc...");
}

TEST(CrosscheckHtml, CellsThatMovedSinceTheirApprovalAreMarked) {
  Problem problem;
  problem.name = "toy";
  problem.programs = {"one", "two"};
  for (int n : {1, 2}) {
    TestCase t;
    t.line = n + 1;
    t.text = "input " + std::to_string(n);
    problem.tests.push_back(t);
  }
  ProblemOutcome outcome;
  outcome.problem = &problem;
  outcome.resolved.time_limit = 1;
  for (const auto& test : problem.tests) {
    TestOutcome to;
    to.test = &test;
    for (const auto& name : problem.programs) {
      ProgramRun run;
      run.program = name;
      run.result.end = End::Exited;
      run.result.seconds = 0.25;
      run.result.max_rss_kb = 700;
      run.answer = name == "two" && test.line == 3 ? "9\n" : "1\n";
      to.runs.push_back(run);
    }
    outcome.tests.push_back(to);
  }
  ProblemSummary summary = summarize(outcome);
  ApprovalDiff diff;
  diff.file = "problems/toy/approved";
  diff.changed.push_back({2, "two", "A", "B"});
  diff.removed.push_back("input <old>");
  summary.approval = diff;

  std::string page = render_html(HtmlHeader{}, {outcome}, {summary});
  EXPECT_TRUE(has(page, "class=\"cell v-ok changed\"")) << page;  // coloured by its verdict
  EXPECT_TRUE(has(page, "approved A &rarr; now B"));
  EXPECT_TRUE(has(page, "1 cell changed"));
  EXPECT_TRUE(has(page, "<code>input &lt;old&gt;</code>"));
  const std::string marked = " changed\" title=";  // a cell's classes end so
  EXPECT_EQ(page.find(marked), page.rfind(marked));  // one cell only
  EXPECT_TRUE(has(page, "width:25%"));  // a quarter of the time limit
}

// What a jury reads on the page: cells coloured by verdict with the letter
// kept, verdicts counted per program, the samples marked, each group's score
// per program, the programs set aside with why, the warnings, and every
// distinct answer of a separating test once.
TEST(CrosscheckHtml, AJurysViewOfVerdictsSamplesGroupsAndWarnings) {
  Problem problem;
  problem.name = "area";
  problem.programs = {"area", "area_py", "area_slow", "area_java"};
  problem.main_program = "area";
  problem.warnings = {"problem.yaml:3: unknown key 'credits': left aside"};
  TestGroup group;
  group.name = "big";
  group.score = 60;
  problem.groups = {group};
  for (int n : {1, 2}) {
    TestCase t;
    t.line = n + 1;
    t.text = "input 12345678901234567890 " + std::to_string(n);
    t.sample = n == 1;
    t.group = n == 1 ? -1 : 0;
    problem.tests.push_back(t);
  }
  ProblemOutcome outcome;
  outcome.problem = &problem;
  outcome.resolved.time_limit = 1;
  for (const auto& name : problem.programs)
    outcome.resolved.unavailable.push_back(name == "area_java" ? "language 'java' is not installed" : "");
  for (const auto& test : problem.tests) {
    TestOutcome to;
    to.test = &test;
    for (const auto& name : problem.programs) {
      ProgramRun run;
      run.program = name;
      run.result.end = End::Exited;
      run.result.seconds = 0.1;
      run.answer = name == "area_py" ? "2.0\n" : "2\n";  // the same number, other bytes
      if (name == "area_slow" && test.line == 3) {
        run.result.end = End::TimeLimit;
        run.result.seconds = 1;
        run.answer = "";
      }
      if (name == "area_java") run.skip = Skip::Unavailable;
      to.runs.push_back(run);
    }
    outcome.tests.push_back(to);
  }
  ProblemSummary summary = summarize(outcome);
  std::string page = render_html(HtmlHeader{}, {outcome}, {summary});
  // area_py's other bytes make it B (different words, so WA without a checker);
  // a verdict, not a letter, gives the colour.
  EXPECT_TRUE(has(page, "<td class=\"cell v-ok\" title=\"area: ")) << page;
  EXPECT_TRUE(has(page, "<td class=\"cell v-wa\" title=\"area_py: ")) << page;
  EXPECT_TRUE(has(page, "<td class=\"cell v-tl\" title=\"area_slow: ")) << page;
  EXPECT_TRUE(has(page, "<span class=\"label\">B</span>")) << page;
  EXPECT_TRUE(has(page, "<td>ok 2</td>")) << page;
  EXPECT_TRUE(has(page, "<td>WA 2</td>")) << page;
  EXPECT_TRUE(has(page, "<td>ok 1, TL 1</td>")) << page;
  EXPECT_TRUE(has(page, "<tr class=\"separates sample\">")) << page;
  EXPECT_TRUE(has(page, "title=\"an example of the statement\">sample</span><code>input 12345678901234567890 1</code>"))
      << page;
  EXPECT_TRUE(has(page, "<td class=\"group-score\">60/60</td><td class=\"group-score\">0/60</td>")) << page;
  EXPECT_TRUE(has(page, "<h3>Programs set aside</h3><ul class=\"set-aside\"><li><code>area_java</code>: "
                        "language &#39;java&#39; is not installed</li></ul>")) << page;
  EXPECT_TRUE(has(page, "<li>problem.yaml:3: unknown key &#39;credits&#39;: left aside</li>")) << page;
  EXPECT_TRUE(has(page, "td.test { max-width: 32em; overflow-wrap: normal; word-break: normal; }")) << page;
}

// Runs stopped at a limit never share an answer class, but read the same:
// one box each, not one per program.
TEST(CrosscheckHtml, EachDistinctAnswerOfASeparatingTestOnce) {
  std::vector<ProgramRun> runs(4);
  const char* names[] = {"main", "slow1", "slow2", "slow3"};
  for (std::size_t i = 0; i < runs.size(); ++i) {
    runs[i].program = names[i];
    runs[i].result.end = i == 0 ? End::Exited : End::TimeLimit;
    runs[i].answer = i == 0 ? "1\n" : "";
  }
  Grouping g = group_runs(runs);
  ASSERT_EQ(g.exact_classes, 4);
  auto boxes = distinct_answers(runs, g, strategy_of(RunMode::Stdin), ", ");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].members, "main");
  EXPECT_EQ(boxes[1].labels, "TL");
  EXPECT_EQ(boxes[1].members, "slow1, slow2, slow3");
  runs[3].result.err = "out of patience\n";  // said something else: a box of its own
  EXPECT_EQ(distinct_answers(runs, g, strategy_of(RunMode::Stdin), ", ").size(), 3u);
}

TEST(CrosscheckHtml, RunWritesOneSelfContainedPage) {
  support::TempDir dir;
  auto r = crosscheck_html(dir.file("report.html"), {"hostile", "crash", "spaces"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "== hostile"));  // the table still goes to standard output
  std::string page = dir.read("report.html");
  for (const char* part : {"<h2 id=\"p0\">hostile</h2>", "<h2 id=\"p1\">crash</h2>",
                           "<h2 id=\"p2\">spaces</h2>", "&lt;script&gt;", "caf\\xE9",
                           "Tom &amp; Jerry say &quot;hi&quot;", "--html"})
    EXPECT_TRUE(has(page, part)) << part;
  for (const char* absent : {"<script", "<img", "<link", "src=\"", "@import", "url("})
    EXPECT_FALSE(has(page, absent)) << absent;
  for (unsigned char c : page) EXPECT_LT(c, 0x80);  // plain ASCII, so valid UTF-8
  // Nothing but the page is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(CrosscheckHtml, UnwritablePageIsAnError) {
  auto r = crosscheck_html("/nonexistent-folder/report.html", {"echo"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.err, "cannot write /nonexistent-folder/report.html")) << r.err;
}

// Runs headless chromium with the given arguments, its standard output to
// `out`; false when it did not finish normally.
bool chromium(const std::string& profile, const std::string& arguments, const std::string& out) {
  std::string command = std::string("timeout 120 '") + CHROMIUM +
                        "' --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
                        " --disable-background-networking --disable-component-update --disable-sync"
                        " --user-data-dir='" + profile + "' " + arguments + " > '" + out +
                        "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

TEST(CrosscheckHtml, BrowserShowsTheMatrixAndHostileAnswersAsText) {
  if (std::string(CHROMIUM).empty()) GTEST_SKIP() << "chromium not found";
  support::TempDir dir;
  std::string page = dir.file("report.html");
  auto r = crosscheck_html(page, {"hostile", "crash", "spaces", "judged", "split", "marked", "scored"});
  ASSERT_EQ(r.status, 0) << r.err;

  ASSERT_TRUE(chromium(dir.file("profile"), "--dump-dom 'file://" + page + "'", dir.file("dom.html")));
  std::string dom = dir.read("dom.html");
  ASSERT_TRUE(has(dom, "<title>crosscheck report</title>")) << dom.substr(0, 2000);
  // The programs, the tests, the answer groups, the abnormal end.
  for (const char* part : {"<th>cat.sh</th>", "<th>./hostile.sh</th>", "<th>abort.sh</th>",
                           "<code>input 1</code>", "<code>input 3</code>",
                           "<td class=\"cell v-ok\"", "<td class=\"cell v-wa\"",
                           "<td class=\"cell v-re\"", "<span class=\"label\">ABRT</span>",
                           "<td class=\"cell v-ok variant\"", "<span class=\"note\">WA</span>"})
    EXPECT_TRUE(has(dom, part)) << part;
  // The hostile answer and the markup in a manifest line are text, and no
  // element they describe exists.
  EXPECT_TRUE(has(dom, "&lt;script&gt;document.title=\"owned\"&lt;/script&gt;&lt;img id=\"injected\""));
  EXPECT_TRUE(has(dom, "&lt;b id=\"bold\"&gt;2&lt;/b&gt;"));
  EXPECT_TRUE(has(dom, "Tom &amp; Jerry") && has(dom, "caf\\xE9"));
  // Beside the time advice, as on the terminal: the largest peak of the
  // programs expected accepted against the memory limit.
  EXPECT_TRUE(has(dom, "<p class=\"advice memory\">memory: largest accepted peak ")) << dom;
  EXPECT_TRUE(has(dom, "(cat.sh, #") && has(dom, "% of the limit of 1024 MiB</p>"));
  // The sample marked, each group's score under each program, the verdicts counted.
  EXPECT_TRUE(has(dom, "<span class=\"sample-mark\" title=\"an example of the statement\">sample</span>"
                       "<code>input 2</code>")) << dom;
  EXPECT_TRUE(has(dom, "<td class=\"group-score\">40/40</td><td class=\"group-score\">40/40</td>")) << dom;
  EXPECT_TRUE(has(dom, "<td>ok 3, WA 2</td>")) << dom;
  for (const char* absent : {"<script", "<img", "<b id", "owned\"</title>", "<body id="})
    EXPECT_FALSE(has(dom, absent)) << absent;

  std::string shot = std::string(REPORT_DIR) + "/crosscheck-report.png";
  std::filesystem::remove(shot);
  ASSERT_TRUE(chromium(dir.file("profile"),
                       "--screenshot='" + shot + "' --window-size=1280,2400 'file://" + page + "'",
                       dir.file("screenshot.log")));
  ASSERT_TRUE(std::filesystem::exists(shot));
  EXPECT_EQ(support::read_file(shot).substr(1, 3), "PNG");
}

}  // namespace
