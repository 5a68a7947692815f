/*
 * Implements a queue that carries work from any thread to the loop thread. A post stores the task
 * under the mutex and wakes the loop, whose drain then runs tasks in order; stop cancels what is
 * left. Callbacks run with the mutex released, so they may use the loop themselves.
 */
#include "loop.h"

#include <cstdio>

namespace tolve::framework::detail {

void Loop::start(std::function<void()> wake) {
  std::lock_guard<std::mutex> l(m_);
  wake_ = std::move(wake);
  thread_ = std::this_thread::get_id();
  alive_ = true;
}

void Loop::stop() {
  std::deque<Task> left;
  {
    std::lock_guard<std::mutex> l(m_);
    alive_ = false;
    left.swap(queue_);
  }
  for (auto& t : left)
    if (t.cancel) t.cancel();
}

bool Loop::alive() const {
  std::lock_guard<std::mutex> l(m_);
  return alive_;
}

bool Loop::on_loop_thread() const {
  std::lock_guard<std::mutex> l(m_);
  return thread_ == std::this_thread::get_id();
}

tolve::Result<void> Loop::post(std::function<void()> run, std::function<void()> cancel) {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> l(m_);
    if (!alive_) return tolve::error(kLoopGone);
    queue_.push_back(Task{std::move(run), std::move(cancel)});
    // One wake serves a burst of posts, until drain finds the queue empty.
    if (!wake_pending_) {
      wake_pending_ = true;
      wake = wake_;
    }
  }
  if (wake) wake();
  return tolve::success();
}

void Loop::drain() {
  for (;;) {
    Task t;
    {
      std::lock_guard<std::mutex> l(m_);
      if (queue_.empty() || !alive_) {
        // Cleared under the same lock that saw the queue empty, so a later post wakes the loop
        // again.
        wake_pending_ = false;
        return;
      }
      t = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      t.run();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "framework: a task on the event loop failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "framework: a task on the event loop failed\n");
    }
  }
}

}  // namespace tolve::framework::detail
