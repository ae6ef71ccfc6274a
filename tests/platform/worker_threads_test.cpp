// A thread crew: what ends one of its threads reaches the caller instead of
// ending the process, and neither the other threads nor the caller are
// left waiting for work that will not come.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>

#include "platform/worker_threads.h"

namespace rivuvu::platform {
namespace {

// A wait that only the crew's stop ends, as a queue's wait for work does.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
  std::atomic<int> stops{0};

  void stop() {
    ++stops;
    const std::lock_guard<std::mutex> lock(mutex);
    stopped = true;
    changed.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return stopped; });
  }
};

TEST(ThreadCrew, AThreadsExceptionStopsTheOthersAndReachesTheJoiner) {
  Gate gate;
  ThreadCrew crew([&] { gate.stop(); });
  std::atomic<int> released{0};
  for (int i = 0; i < 3; ++i) crew.start([&] {
      gate.wait();
      ++released;
    });
  crew.start([] { throw std::bad_alloc(); });
  EXPECT_THROW(crew.join(), std::bad_alloc);
  EXPECT_TRUE(crew.failed());
  EXPECT_EQ(released.load(), 3) << "the waiting threads were let go";
  EXPECT_EQ(gate.stops.load(), 1);
}

TEST(ThreadCrew, ACallerThatFailsItselfStillEndsItsThreads) {
  Gate gate;
  std::atomic<bool> ended{false};
  EXPECT_THROW(
      {
        ThreadCrew crew([&] { gate.stop(); });
        crew.start([&] {
          gate.wait();
          ended = true;
        });
        // Only the first exception is thrown again; a second one is dropped.
        crew.start([] { throw std::runtime_error("dropped with the crew"); });
        throw std::bad_alloc();
      },
      std::bad_alloc);
  EXPECT_TRUE(ended.load());
  EXPECT_EQ(gate.stops.load(), 1);
}

TEST(ThreadCrew, WorkThatEndsWellIsJoinedWithoutAStop) {
  int stops = 0;
  std::atomic<int> done{0};
  ThreadCrew crew([&] { ++stops; });
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(crew.try_start([&] { ++done; }));
  crew.join();
  EXPECT_EQ(done.load(), 4);
  EXPECT_EQ(stops, 0);
  EXPECT_FALSE(crew.failed());
}

}  // namespace
}  // namespace rivuvu::platform
