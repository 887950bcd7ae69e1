/*
 * Each worker thread loops in work(), taking the oldest job from the shared deque while holding
 * mu_ and running it with the lock released. post() appends a job and wakes one worker, and stop()
 * sets stopping_ and wakes them all. stop() then joins every thread, and the destructor calls
 * stop().
 */
#include "shell/thread_pool.h"

#include <exception>

#include "base/log.h"

namespace shell {

ThreadPool::ThreadPool(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() { stop(); }

void ThreadPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    // Once stopping_ is set, a posted job is destroyed unrun, and the call gives no sign of it.
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void ThreadPool::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) {
    // Threads already joined are no longer joinable, so a second stop(), such as the destructor's
    // after an explicit call, joins nothing.
    if (t.joinable()) t.join();
  }
}

void ThreadPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // The wait ends with an empty queue only when stopping_ is set. A worker therefore returns
      // only after the queue is drained, so stop() runs every queued job before its joins finish.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // A job that throws ends alone: the worker lives on for the jobs after it.
    try {
      job();
    } catch (const std::exception& e) {
      base::log::error("shell", "a pool job failed: {}", e.what());
    } catch (...) {
      base::log::error("shell", "a pool job failed");
    }
  }
}

}  // namespace shell
