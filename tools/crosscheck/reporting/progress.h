#pragma once

// A one-line progress indicator on standard error for long commands: its
// phase (building, then the cells done of all), time elapsed, the problem
// being run and, when no cell has ended for a second, the runs it waits for, redrawn in place a
// few times a second (also while one long run goes on) and erased at the end. Only on a terminal: when
// standard error is a file or a pipe, or for JSON output, it stays silent.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "matrix/progress_listener.h"

namespace crosscheck {

class Progress final : public ProgressListener {
 public:
  // Draws on descriptor `fd` when `enabled`; a disabled indicator does nothing.
  Progress(bool enabled, int fd = 2);
  ~Progress();  // erases the line
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // True when standard error is a terminal and the output is not JSON.
  static bool wanted(bool json);

  void add_total(std::size_t cells) override;
  void running(const std::string& problem) override;
  void done(const std::string& problem, std::size_t cells) override;
  void erase() override;
  void phase(const std::string& problem, const std::string& what) override;
  void run_started(const std::string& problem, const std::string& program, int test) override;
  void run_ended(const std::string& problem, const std::string& program, int test) override;

  // The line as it would be drawn now, without its control bytes.
  std::string line();

 private:
  void draw_locked();
  std::string line_locked() const;
  void tick();

  bool enabled_;
  int fd_;
  std::mutex mutex_;
  std::size_t total_ = 0, done_ = 0;
  std::string problem_;
  std::string phase_;
  std::vector<std::pair<std::string, int>> going_;  // (program, test) of the runs going
  std::chrono::steady_clock::time_point last_done_;
  bool shown_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point start_;
  std::condition_variable wake_;
  std::thread ticker_;
};

}  // namespace crosscheck
