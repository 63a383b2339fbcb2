/*
 * Exercises events in both reset modes and across threads, and a message queue whose one post is
 * taken back on the same thread. Waits of 0 only poll, so they show the state without blocking.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/window.h"

namespace varrow {
namespace {

TEST(Event, AutoResetReleasesOneWaitAndClears) {
  Event e(false, true);
  EXPECT_TRUE(e.Wait(0));
  EXPECT_FALSE(e.Wait(0));
  e.Set();
  EXPECT_TRUE(e.IsSet());
  EXPECT_TRUE(e.Wait(10));
  EXPECT_FALSE(e.IsSet());
}

TEST(Event, ManualResetStaysSetUntilReset) {
  Event e(true, false);
  EXPECT_FALSE(e.Wait(5));
  e.Set();
  EXPECT_TRUE(e.Wait(0));
  EXPECT_TRUE(e.Wait(0));
  e.Reset();
  EXPECT_FALSE(e.Wait(0));
}

TEST(Event, WakesAWaiterOnAnotherThread) {
  Event e;
  std::atomic<bool> woke{false};
  // Set may run before this thread reaches its wait; the event then stays set, so the wait
  // succeeds in either order.
  std::thread t([&] { woke = e.Wait(-1); });
  e.Set();
  t.join();
  EXPECT_TRUE(woke);
}

TEST(MessageQueue, PostWithoutWindowPostsNothing) {
  EXPECT_FALSE(PostMessage(nullptr, 2024, 0, 0));
  MessageQueue q;
  EXPECT_TRUE(PostMessage(&q, 2025, 1, 2));
  auto m = q.Take(0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->message, 2025u);
  EXPECT_EQ(m->wParam, 1u);
  EXPECT_EQ(m->lParam, 2);
  EXPECT_FALSE(q.Take(0));
}

}  // namespace
}  // namespace varrow
