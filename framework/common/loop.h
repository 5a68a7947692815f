// The event loop's task queue: lets any thread post work to the loop thread and wait for its
// result, and fails every waiter cleanly once the loop has stopped.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "tolve/result.h"

namespace tolve::framework::detail {

inline constexpr const char* kLoopGone = "the event loop is gone";

class Loop;

// One result handed from the loop thread to a thread that waits for it; the first one set counts.
template <class T>
struct ResultSlot {
  std::mutex m;
  std::condition_variable cv;
  std::optional<tolve::Result<T>> r;
  void set(tolve::Result<T> v) {
    {
      std::lock_guard<std::mutex> l(m);
      if (!r) r.emplace(std::move(v));
    }
    cv.notify_all();
  }
  // Waits for the result. Polled besides, so that no waiter outlives a loop that vanished
  // without stopping cleanly (whose tasks would never settle the slot).
  tolve::Result<T> wait(const Loop& loop);
};

class Loop {
 public:
  // Called on the loop thread when the loop is about to run; `wake` must make the loop call
  // drain() soon (it may be called from any thread).
  void start(std::function<void()> wake);
  // Called on the loop thread when the loop has ended: pending tasks are cancelled, and
  // every later post fails.
  void stop();

  bool alive() const;
  bool on_loop_thread() const;

  // Queues `run` for the loop thread. When the loop stops before running it, `cancel` runs
  // instead (on the stopping thread). Fails when the loop is not running.
  tolve::Result<void> post(std::function<void()> run, std::function<void()> cancel = {});
  // Runs every queued task; loop thread only.
  void drain();

  // Runs `fn` on the loop thread and gives its result: at once on the loop thread, posted and
  // awaited from any other thread.
  template <class T>
  tolve::Result<T> call(std::function<tolve::Result<T>()> fn) {
    if (on_loop_thread()) {
      if (!alive()) return tolve::error(kLoopGone);
      return fn();
    }
    auto slot = std::make_shared<ResultSlot<T>>();
    auto posted = post(
        [slot, fn = std::move(fn)] {
          try {
            slot->set(fn());
          } catch (const std::exception& e) {
            slot->set(tolve::error(e.what()));
          } catch (...) {
            slot->set(tolve::error("operation failed"));
          }
        },
        [slot] { slot->set(tolve::error(kLoopGone)); });
    if (!posted.ok()) return tolve::error(posted.error());
    // The cancel path settles the slot when the loop stops.
    return slot->wait(*this);
  }

 private:
  struct Task {
    std::function<void()> run;
    std::function<void()> cancel;
  };
  mutable std::mutex m_;
  std::deque<Task> queue_;
  std::function<void()> wake_;
  std::thread::id thread_;
  bool alive_ = false;
  bool wake_pending_ = false;
};

template <class T>
tolve::Result<T> ResultSlot<T>::wait(const Loop& loop) {
  std::unique_lock<std::mutex> lock(m);
  while (!r) {
    cv.wait_for(lock, std::chrono::milliseconds(200));
    if (!r && !loop.alive()) return tolve::error(kLoopGone);
  }
  return *r;
}

}  // namespace tolve::framework::detail
