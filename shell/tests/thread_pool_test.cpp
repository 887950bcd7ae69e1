/*
 * Checks that a one-thread pool's only worker keeps taking jobs after one job throws a
 * std::exception and another throws an int, by waiting up to ten seconds for a third job's value.
 */
#include "shell/thread_pool.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

namespace shell {
namespace {

TEST(ThreadPool, AWorkerOutlivesJobsThatThrow) {
  ThreadPool pool(1);
  pool.post([] { throw std::runtime_error("a job fails"); });
  pool.post([] { throw 42; });
  std::promise<int> next;
  pool.post([&next] { next.set_value(7); });
  auto answered = next.get_future();
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answered.get(), 7);
}

}  // namespace
}  // namespace shell
