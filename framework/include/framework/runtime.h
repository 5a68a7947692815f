// The asynchronous run-time: a pool of worker threads for command tasks and a separate pool
// for blocking jobs (network, locks, files), so that blocking work never starves the workers.
// One run-time per process, created on first use by tolve::framework::runtime() and never destroyed.
//
//   tolve::framework::runtime().spawn([call = std::move(call)]() mutable { ...; call.resolve(true); });
//   auto job = tolve::framework::runtime().spawn_blocking([] { return do_network(); });   // Result<T>/T
//   tolve::Result<T> r = job.wait();   // blocks; "ended without a result" if it threw
//   job.then([](tolve::Result<T> r) { ... });   // or: no thread waits for it
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "tolve/result.h"

namespace tolve::framework {

// The text a job's awaiter gets when the job ended by throwing.
inline constexpr const char* kJobEndedWithoutResult = "ended without a result";

namespace detail {
template <class T>
struct JobState {
  std::mutex m;
  std::condition_variable cv;
  std::optional<tolve::Result<T>> result;  // set once, never changed after
  std::function<void(tolve::Result<T>)> next;  // Job::then's continuation, called once
  void set(tolve::Result<T> r) {
    std::function<void(tolve::Result<T>)> call;
    {
      std::lock_guard<std::mutex> lock(m);
      if (result) return;
      result.emplace(std::move(r));
      call = std::move(next);
    }
    cv.notify_all();
    if (call) call(*result);
  }
};
template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<tolve::Result<T>> : std::true_type {};
// The value type of a job returning R: T for tolve::Result<T>, else R.
template <class R>
struct JobValue { using type = R; };
template <class T>
struct JobValue<tolve::Result<T>> { using type = T; };
}  // namespace detail

// The awaitable end of one blocking job.
template <class T>
class Job {
 public:
  // Waits for the job; gives its result, or "ended without a result" when it threw.
  tolve::Result<T> wait() {
    std::unique_lock<std::mutex> lock(state_->m);
    state_->cv.wait(lock, [&] { return state_->result.has_value(); });
    return *state_->result;
  }
  // As wait(), but gives std::nullopt when the job has not ended within `timeout`.
  std::optional<tolve::Result<T>> wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(state_->m);
    if (!state_->cv.wait_for(lock, timeout, [&] { return state_->result.has_value(); }))
      return std::nullopt;
    return *state_->result;
  }
  // Calls `next(result)` once the job has ended, and lets the caller go on at once: no
  // thread waits for the job. `next` runs on the thread that ends it (a blocking-pool thread,
  // or the one that stops the run-time when the job is dropped unrun), or right here when the
  // job has ended already; keep it short and let it not throw. One continuation per job.
  template <class F>
  void then(F next) {
    std::unique_lock<std::mutex> lock(state_->m);
    if (!state_->result) {
      auto owned = std::make_shared<F>(std::move(next));  // F may be move-only
      state_->next = [owned](tolve::Result<T> r) { (*owned)(std::move(r)); };
      return;
    }
    tolve::Result<T> r = *state_->result;
    lock.unlock();
    next(std::move(r));
  }
  explicit Job(std::shared_ptr<detail::JobState<T>> s) : state_(std::move(s)) {}

 private:
  std::shared_ptr<detail::JobState<T>> state_;
};

class Runtime {
 public:
  // Creates the pools: `workers` command-task threads and `blocking` blocking-job threads
  // (0: the number of processors for workers, 4x that, at least 16, for blocking).
  Runtime(std::size_t workers = 0, std::size_t blocking = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on a worker, detached. `task` may be move-only (a lambda that owns an
  // Invoke). An exception escaping it is caught and reported on the standard error stream;
  // any responder it held then answers "ended without an answer".
  template <class F>
  void spawn(F task) {
    spawn_fn(shareable(std::move(task)));
  }
  // Runs `task` on a worker after `delay`.
  template <class F>
  void spawn_after(std::chrono::milliseconds delay, F task) {
    spawn_after_fn(delay, shareable(std::move(task)));
  }

  // Runs `fn` (returning T or tolve::Result<T>) on the blocking pool.
  template <class F>
  auto spawn_blocking(F fn) {
    using R = std::invoke_result_t<F&>;
    using T = typename detail::JobValue<R>::type;
    auto state = std::make_shared<detail::JobState<T>>();
    // When the pool drops the job unrun, the guard's deleter still settles the awaiter.
    std::shared_ptr<void> guard(nullptr, [state](void*) {
      state->set(tolve::error(kJobEndedWithoutResult));
    });
    auto f = std::make_shared<F>(std::move(fn));
    post_blocking([state, guard, f]() mutable {
      F& job = *f;
      try {
        if constexpr (detail::IsResult<R>::value) {
          state->set(job());
        } else if constexpr (std::is_void_v<R>) {
          job();
          state->set(tolve::success());
        } else {
          state->set(tolve::Result<T>(job()));
        }
      } catch (...) {
        state->set(tolve::error(kJobEndedWithoutResult));
      }
    });
    return Job<T>(state);
  }

  // Stops both pools: queued work that has not started is dropped (its awaiters get
  // "ended without a result"); running work is waited for.
  void stop();

 private:
  // std::function needs a copyable target: keep the task behind a shared pointer.
  template <class F>
  static std::function<void()> shareable(F task) {
    auto p = std::make_shared<F>(std::move(task));
    return [p] { (*p)(); };
  }
  void spawn_fn(std::function<void()> task);
  void spawn_after_fn(std::chrono::milliseconds delay, std::function<void()> task);
  void post_blocking(std::function<void()> job);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process-wide run-time (created on first use, lives until the process ends).
Runtime& runtime();

}  // namespace tolve::framework
