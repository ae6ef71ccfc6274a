// Threads that do part of one caller's work, and a count they wait on. An
// exception that ends one of them (std::bad_alloc, say) does not end the
// process: it is kept and thrown again on the caller's thread, where the
// program's errors are reported.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rivuvu::platform {

// A count that threads wait on for a change. Counting costs no lock while
// no thread sleeps on it. (std::atomic's own wait is not used: the C++
// library of the Windows build can miss a sleeper there.)
class ChangeCount {
 public:
  uint32_t now() const { return count_.load(); }
  // Counts one change and wakes the threads that sleep on the count.
  void count();
  // Sleeps until the count is no longer `seen`.
  void sleep_while(uint32_t seen);

 private:
  std::atomic<uint32_t> count_{0};
  std::atomic<uint32_t> sleepers_{0};
  std::mutex mutex_;
  std::condition_variable woken_;
};

// The threads started for one piece of work. `stop` must make every thread
// of the crew, and the caller, stop waiting for work that will not come; it
// is called once, on the thread that first fails or in the destructor, and
// may be called on any thread.
//
// A crew destroyed before join() (its caller is unwinding from an error of
// its own) calls `stop`, waits for its threads and drops what they threw.
class ThreadCrew {
 public:
  explicit ThreadCrew(std::function<void()> stop);
  ThreadCrew(const ThreadCrew&) = delete;
  ThreadCrew& operator=(const ThreadCrew&) = delete;
  ~ThreadCrew();

  // Starts `work` on a thread of its own. When the host cannot make a
  // thread, the crew is stopped and joined and std::bad_alloc is thrown: a
  // thread is mostly the memory of its stack.
  void start(std::function<void()> work);
  // The same, but false, with nothing stopped, when no thread can be made:
  // for work that the caller can do itself instead.
  bool try_start(std::function<void()> work);
  // Waits for every thread; then throws again the first exception that
  // ended one of them.
  void join();
  // True once a thread has ended with an exception.
  bool failed() const { return failed_.load(std::memory_order_acquire); }

 private:
  void stop_once();
  void join_all() noexcept;

  std::function<void()> stop_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;  // guards failure_
  std::exception_ptr failure_;
  std::atomic<bool> failed_{false}, stopped_{false};
};

}  // namespace rivuvu::platform
