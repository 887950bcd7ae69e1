// Reads interrupted by a signal. The handler is installed for the whole process, so these
// cases run in a program of their own.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/file.h"

namespace base {
namespace {

std::atomic<int> signals_seen{0};

TEST(ReadAll, ReadsOnAfterASignalInterruptsIt) {
  // Without SA_RESTART a blocked read returns EINTR when the signal arrives.
  struct sigaction action {};
  action.sa_handler = [](int) { signals_seen.fetch_add(1); };
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &action, nullptr), 0);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const Fd reader(ends[0]);
  Result<std::string> got = err("not read");
  std::thread reading([&] { got = read_all(reader); });

  // The reader is blocked on the empty pipe long before the first signal.
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::pthread_kill(reading.native_handle(), SIGUSR1);
    ASSERT_EQ(::write(ends[1], "ab", 2), 2);
  }
  ::close(ends[1]);
  reading.join();
  EXPECT_EQ(signals_seen.load(), 5);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, "ababababab");
}

}  // namespace
}  // namespace base
