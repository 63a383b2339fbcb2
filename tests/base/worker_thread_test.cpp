/*
 * Drives CWorkerThread through start, refused second start, stop and restart. The bodies end only
 * on a stop request or a timeout, so each test has to call Stop before it looks at what the body
 * left.
 */
#include "base/worker_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace varrow {
namespace {

TEST(WorkerThreadTest, StopWakesABlockedBodyAndWaitsForItsEnd) {
  CWorkerThread worker;
  std::mutex mutex;
  std::condition_variable changed;
  bool sawStop = false;
  bool returned = false;
  ASSERT_TRUE(worker.Start(
      [&] {
        std::unique_lock<std::mutex> lock(mutex);
        // The limit turns a missed wake-up into a failure instead of a hang. wait_for returns the
        // predicate's value, so sawStop stays false when no stop was requested.
        sawStop = changed.wait_for(lock, std::chrono::seconds(30), [&] { return worker.StopRequested(); });
        returned = true;
      },
      [&] {
        // Holding the mutex keeps the notification from falling between the body's test of the
        // predicate and its sleep, where it would be lost.
        std::lock_guard<std::mutex> lock(mutex);
        changed.notify_all();
      }));
  EXPECT_TRUE(worker.Started());
  worker.Stop();
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_TRUE(returned);
  EXPECT_TRUE(sawStop);
  EXPECT_FALSE(worker.Started());
}

TEST(WorkerThreadTest, OneThreadAtATimeAndStartsAgainAfterStop) {
  CWorkerThread worker;
  worker.Stop();  // nothing runs yet
  std::atomic<int> turns{0};
  auto body = [&] {
    ++turns;
    while (!worker.StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  ASSERT_TRUE(worker.Start(body));
  EXPECT_FALSE(worker.Start(body));
  worker.Stop();
  EXPECT_EQ(turns.load(), 1);
  // A new start forgets the old stop request: the body runs until the next Stop.
  ASSERT_TRUE(worker.Start(body));
  EXPECT_FALSE(worker.StopRequested());
  worker.Stop();
  EXPECT_EQ(turns.load(), 2);
}

}  // namespace
}  // namespace varrow
