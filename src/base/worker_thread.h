#pragma once
#include <atomic>
#include <functional>
#include <thread>

namespace varrow {

// A thread that runs one body until it is asked to stop. The body polls StopRequested(); a body
// that blocks on something of its own is woken by the `wake` call given to Start.
//
//   worker.Start([this] { while (!worker.StopRequested()) Turn(); });
//   ...
//   worker.Stop();  // asks, wakes and joins
class CWorkerThread {
 public:
  CWorkerThread() = default;
  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;
  ~CWorkerThread() { Stop(); }

  // False when a thread runs already or the system gave none.
  bool Start(std::function<void()> body, std::function<void()> wake = {});
  // Sets the stop request, wakes the body and waits for it to return. Does nothing when no
  // thread runs; the request stays set until the next Start.
  void Stop();

  bool Started() const { return thread.joinable(); }
  bool StopRequested() const { return stopRequested.load(); }

 private:
  std::atomic<bool> stopRequested{false};
  std::function<void()> wakeBody;
  std::thread thread;
};

}  // namespace varrow
