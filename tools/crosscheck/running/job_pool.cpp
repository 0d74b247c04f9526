/*
 * Workers sleep on wake_, take jobs in the order submitted and run them without holding mutex_, so
 * a job can call submit itself. pending_ counts a job from submit until it has run or been
 * dropped, and wait sleeps until it is zero.
 */
#include "running/job_pool.h"

#include <exception>
#include <utility>

#include "running/interrupt.h"

namespace crosscheck {

JobPool::JobPool(int workers) {
  if (workers < 1) workers = 1;
  for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

JobPool::~JobPool() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void JobPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    ++pending_;
  }
  wake_.notify_one();
}

void JobPool::wait() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return pending_ == 0; });
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void JobPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      // A closing pool still works off its queue, since a worker leaves only when nothing is
      // queued.
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // After an interrupt the queue only drains; nothing new starts.
    if (!interrupted()) {
      try {
        job();
      } catch (...) {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
      }
    }
    std::lock_guard lock(mutex_);
    // Lowered after the job returned, so whatever it submitted is already counted.
    if (--pending_ == 0) idle_.notify_all();
  }
}

}  // namespace crosscheck
