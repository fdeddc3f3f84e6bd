#include "platform/host/worker.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace kelvarin {

TEST(ThreadWorker, JobsRunBesideTheCallerOneAfterAnother) {
  ThreadWorker worker;
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<int> order;
  std::thread::id ranOn;
  bool stopSignalsBlocked = false;
  worker.Start([&] {
    ranOn = std::this_thread::get_id();
    // Stop signals go to the caller's thread, which handles them.
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    stopSignalsBlocked = sigismember(&mask, SIGTERM) &&
                         sigismember(&mask, SIGINT) &&
                         sigismember(&mask, SIGHUP);
    order.push_back(1);
  });
  // The next job starts only once the first is done.
  worker.Start([&] { order.push_back(2); });
  worker.Wait();
  EXPECT_NE(ranOn, caller);
  EXPECT_TRUE(stopSignalsBlocked);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  worker.Wait();  // nothing to wait for
}

TEST(ThreadWorker, WaitRethrowsWhatTheJobThrewOnce) {
  ThreadWorker worker;
  worker.Start([] { throw std::runtime_error("disk gone"); });
  EXPECT_THROW(worker.Wait(), std::runtime_error);
  EXPECT_NO_THROW(worker.Wait());
  // Without a worker the job runs at once and throws to the caller.
  EXPECT_THROW(StartJob(nullptr, [] { throw std::runtime_error("now"); }),
               std::runtime_error);
}

}  // namespace kelvarin
