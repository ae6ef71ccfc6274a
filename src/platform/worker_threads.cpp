/*
 * Lets threads sleep until a count changes, and runs a crew of threads whose first exception is
 * carried to the thread that joins them. A failing thread stores its exception, sets failed_ and
 * then calls stop_once so that the others can end. join_all waits for them before join rethrows.
 */
#include "platform/worker_threads.h"

#include <new>
#include <system_error>

namespace rivuvu::platform {

void ChangeCount::count() {
  count_.fetch_add(1);
  // A thread that counts itself a sleeper after this looks at the count
  // after it too, and does not sleep.
  if (sleepers_.load() == 0) return;
  // A sleeper may have tested the count but not yet be waiting; taking the mutex holds the notify
  // back until it is.
  const std::lock_guard<std::mutex> lock(mutex_);
  woken_.notify_all();
}

void ChangeCount::sleep_while(uint32_t seen) {
  std::unique_lock<std::mutex> lock(mutex_);
  sleepers_.fetch_add(1);
  woken_.wait(lock, [&] { return count_.load() != seen; });
  sleepers_.fetch_sub(1);
}

ThreadCrew::ThreadCrew(std::function<void()> stop) : stop_(std::move(stop)) {}

ThreadCrew::~ThreadCrew() {
  if (threads_.empty()) return;
  stop_once();
  join_all();
}

bool ThreadCrew::try_start(std::function<void()> work) {
  try {
    // Room is made before the thread exists, so no allocation for the vector can fail once it
    // runs.
    threads_.reserve(threads_.size() + 1);
    threads_.emplace_back([this, work = std::move(work)] {
      try {
        work();
      } catch (...) {
        {
          const std::lock_guard<std::mutex> lock(mutex_);
          if (!failure_) failure_ = std::current_exception();
        }
        failed_.store(true, std::memory_order_release);
        stop_once();
      }
    });
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void ThreadCrew::start(std::function<void()> work) {
  if (try_start(std::move(work))) return;
  stop_once();
  join_all();
  throw std::bad_alloc();
}

void ThreadCrew::join() {
  // This empties threads_, so the destructor later returns without calling stop_.
  join_all();
  std::exception_ptr failure;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    failure = failure_;
  }
  if (failure) std::rethrow_exception(failure);
}

void ThreadCrew::stop_once() {
  if (!stopped_.exchange(true) && stop_) stop_();
}

void ThreadCrew::join_all() noexcept {
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
  threads_.clear();
}

}  // namespace rivuvu::platform
