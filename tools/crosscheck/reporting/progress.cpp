#include "reporting/progress.h"

#include <unistd.h>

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

Progress::Progress(bool enabled, int fd) : enabled_(enabled), fd_(fd), start_(Clock::now()) {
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
}

void Progress::erase() {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  if (shown_) put(fd_, "\r\x1b[K");
  shown_ = false;
  stopping_ = true;  // nothing is drawn after the line is erased
}

void Progress::draw_locked() {
  shown_ = true;
  double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  // The problem's name comes from a folder name: shown escaped, and short.
  put(fd_, fmt::format("\r\x1b[K[{}/{} cells, {:.1f}s] {}", done_, total_, elapsed,
                       shorten(show_bytes(problem_, 40), 40)));
}

}  // namespace crosscheck
