// Destroying the command generator right after a request was issued.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "monitor/command_generator.h"

namespace varrow {
namespace {

TEST(CommandGeneratorStop, ARequestIssuedJustBeforeDestructionRunsAndTheDestructorReturns) {
  // The request wakes the thread while the destructor asks it to stop; many rounds make the
  // two meet. A destructor that hangs leaves the rounds unfinished.
  std::promise<int> finished;
  std::future<int> rounds = finished.get_future();
  std::thread driver([&finished] {
    int done = 0;
    for (; done < 200; ++done) {
      CommandGenerator generator;
      while (generator.IsBusy()) std::this_thread::yield();  // its thread is up and waiting
      generator.AsyncUpdateAll();
      if (generator.lastResult.load() != 0) break;
    }
    finished.set_value(done);
  });
  if (rounds.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    driver.detach();  // stuck in a destructor: nothing left to join
    FAIL() << "the generator's destructor did not return";
  }
  driver.join();
  EXPECT_EQ(rounds.get(), 200);
}

}  // namespace
}  // namespace varrow
