/*
 * Runs background work on two thread pools, one for ordinary and delayed tasks and one for jobs
 * that block. Submissions and stop share a mutex, and a null pool pointer marks the stopped state.
 */
#include "framework/runtime.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

namespace tolve::framework {

struct Runtime::Impl {
  Impl(std::size_t workers, std::size_t blocking)
      : workers_pool(std::make_unique<asio::thread_pool>(workers)),
        blocking_pool(std::make_unique<asio::thread_pool>(blocking)) {}
  std::mutex m;
  // Null once stopped; work handed in after that is dropped at once (which settles a job's
  // awaiter through its guard).
  std::unique_ptr<asio::thread_pool> workers_pool;
  std::unique_ptr<asio::thread_pool> blocking_pool;
};

namespace {
// hardware_concurrency may give 0 when the count is unknown; the floor of 2 covers that.
std::size_t default_workers() { return std::max(2u, std::thread::hardware_concurrency()); }

void run_reporting(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "framework: a task ended by an exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "framework: a task ended by an exception\n");
  }
}
}  // namespace

// Zero asks for the default size. With 8 hardware threads that is 8 workers and max(16, 32) = 32
// blocking threads; with 2 it is 2 and 16.
Runtime::Runtime(std::size_t workers, std::size_t blocking)
    : impl_(std::make_unique<Impl>(workers ? workers : default_workers(),
                                   blocking ? blocking : std::max<std::size_t>(16, 4 * default_workers()))) {}

Runtime::~Runtime() { stop(); }

void Runtime::spawn_fn(std::function<void()> task) {
  std::lock_guard<std::mutex> l(impl_->m);
  if (!impl_->workers_pool) return;
  asio::post(*impl_->workers_pool, [task = std::move(task)] { run_reporting(task); });
}

void Runtime::spawn_after_fn(std::chrono::milliseconds delay, std::function<void()> task) {
  std::lock_guard<std::mutex> l(impl_->m);
  if (!impl_->workers_pool) return;
  auto timer = std::make_shared<asio::steady_timer>(impl_->workers_pool->get_executor(), delay);
  // The handler holds the timer, because destroying a timer cancels its wait. A cancelled wait
  // arrives with `ec` set and skips the task.
  timer->async_wait([timer, task = std::move(task)](const std::error_code& ec) {
    if (!ec) run_reporting(task);
  });
}

void Runtime::post_blocking(std::function<void()> job) {
  std::lock_guard<std::mutex> l(impl_->m);
  if (!impl_->blocking_pool) return;
  asio::post(*impl_->blocking_pool, std::move(job));
}

void Runtime::stop() {
  // The pools are moved out under the lock but joined outside it: a running task may call
  // spawn_fn, which needs the same mutex, and would otherwise block the join. A second call finds
  // null pointers and does nothing.
  std::unique_ptr<asio::thread_pool> workers, blocking;
  {
    std::lock_guard<std::mutex> l(impl_->m);
    workers = std::move(impl_->workers_pool);
    blocking = std::move(impl_->blocking_pool);
  }
  // Both pools are told to stop before either is joined, so neither keeps starting queued work
  // during the wait.
  for (auto* pool : {workers.get(), blocking.get()})
    if (pool) pool->stop();
  for (auto* pool : {workers.get(), blocking.get()})
    if (pool) pool->join();
  // Destroying the pools destroys the work that never ran.
}

Runtime& runtime() {
  // Never destroyed: tasks may still run while the process ends.
  static Runtime* rt = new Runtime();
  return *rt;
}

}  // namespace tolve::framework
