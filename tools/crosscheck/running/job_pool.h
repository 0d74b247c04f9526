#pragma once

// A fixed set of worker threads taking jobs from one queue. Jobs may submit
// further jobs (a test's runs are queued once its input is ready); wait()
// returns when everything submitted, directly or not, is done, and then
// throws the first exception a job threw (the other jobs still ran).

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace crosscheck {

class JobPool {
 public:
  explicit JobPool(int workers);
  ~JobPool();
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;

  void submit(std::function<void()> job);
  void wait();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;  // a job arrived, or shutting down
  std::condition_variable idle_;  // pending_ reached zero
  std::deque<std::function<void()>> queue_;
  int pending_ = 0;  // submitted and not finished
  bool closing_ = false;
  std::exception_ptr failure_;  // the first job's exception, for wait()
  std::vector<std::thread> threads_;
};

}  // namespace crosscheck
