#include "reporting/progress.h"

#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "problem/text.h"
#include "running/temp_dir.h"

namespace crosscheck {
namespace {

using Clock = std::chrono::steady_clock;

// Short runs finish before the indicator would be worth a glance.
constexpr auto kFirstDraw = std::chrono::milliseconds(300);
constexpr auto kRedraw = std::chrono::milliseconds(200);

// A terminal that went away leaves nothing to show the line on: a failed
// write is let be.
void put(int fd, const std::string& text) { (void)write_all(fd, text); }

}  // namespace

Progress::Progress(bool enabled, int fd)
    : enabled_(enabled), fd_(fd), last_done_(Clock::now()), start_(Clock::now()) {
  if (enabled_) ticker_ = std::thread([this] { tick(); });
}

Progress::~Progress() {
  if (!enabled_) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  ticker_.join();
  erase();
}

// Redraws on a timer, so that the elapsed time moves during a long run.
void Progress::tick() {
  std::unique_lock lock(mutex_);
  if (wake_.wait_for(lock, kFirstDraw, [this] { return stopping_; })) return;
  while (!stopping_) {
    draw_locked();
    wake_.wait_for(lock, kRedraw, [this] { return stopping_; });
  }
}

bool Progress::wanted(bool json) { return !json && isatty(STDERR_FILENO); }

void Progress::add_total(std::size_t cells) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  total_ += cells;
}

void Progress::running(const std::string& problem) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  problem_ = problem;
}

void Progress::done(const std::string& problem, std::size_t cells) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  done_ += cells;
  problem_ = problem;
  phase_.clear();
  last_done_ = Clock::now();
}

void Progress::phase(const std::string& problem, const std::string& what) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  problem_ = problem;
  phase_ = what;
}

void Progress::run_started(const std::string& problem, const std::string& program, int test) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  problem_ = problem;
  phase_.clear();
  going_.emplace_back(program, test);
}

void Progress::run_ended(const std::string&, const std::string& program, int test) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  auto at = std::find(going_.begin(), going_.end(), std::pair(program, test));
  if (at != going_.end()) going_.erase(at);
}

void Progress::erase() {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  if (shown_) put(fd_, "\r\x1b[K");
  shown_ = false;
  stopping_ = true;  // nothing is drawn after the line is erased
}

namespace {

constexpr auto kWaitShown = std::chrono::seconds(1);  // no cell ended for this long: say what goes on
constexpr std::size_t kWaitPrograms = 3;               // programs named when waiting
constexpr std::size_t kWaitTests = 4;                  // tests named per program

// "waiting for slow on #31, #32; other on #4": the runs going, by program.
std::string waiting_text(const std::vector<std::pair<std::string, int>>& going) {
  std::vector<std::pair<std::string, std::vector<int>>> by_program;
  for (const auto& run : going) {
    const std::string& program = run.first;
    auto at = std::find_if(by_program.begin(), by_program.end(), [&](const auto& e) { return e.first == program; });
    if (at == by_program.end()) by_program.push_back({program, {run.second}});
    else at->second.push_back(run.second);
  }
  std::string text = "waiting for ";
  for (std::size_t i = 0; i < by_program.size() && i < kWaitPrograms; ++i) {
    auto tests = by_program[i].second;
    std::sort(tests.begin(), tests.end());
    text += (i ? "; " : "") + shorten(show_bytes(by_program[i].first, 30), 30) + " on";
    for (std::size_t t = 0; t < tests.size() && t < kWaitTests; ++t) text += (t ? ", #" : " #") + std::to_string(tests[t]);
    if (tests.size() > kWaitTests) text += ", ...";
  }
  if (by_program.size() > kWaitPrograms) text += "; ...";
  return text;
}

}  // namespace

std::string Progress::line() {
  std::lock_guard lock(mutex_);
  return line_locked();
}

// Kept within one line of a common terminal, so that redrawing it in place works.
std::string Progress::line_locked() const {
  constexpr std::size_t kWidth = 100;
  double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  // The problem's name comes from a folder name: shown escaped, and short.
  std::string problem = shorten(show_bytes(problem_, 40), 40);
  if (!phase_.empty()) return fmt::format("[{}, {:.1f}s] {}", phase_, elapsed, problem);
  std::string text = fmt::format("[{}/{} cells, {:.1f}s] {}", done_, total_, elapsed, problem);
  if (!going_.empty() && Clock::now() - last_done_ >= kWaitShown) text += ": " + waiting_text(going_);
  return shorten(text, kWidth);
}

void Progress::draw_locked() {
  shown_ = true;
  put(fd_, "\r\x1b[K" + line_locked());
}

}  // namespace crosscheck
