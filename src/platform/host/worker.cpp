#include "platform/host/worker.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <utility>

namespace kelvarin {

ThreadWorker::~ThreadWorker() {
  if (thread_.joinable()) thread_.join();
}

void ThreadWorker::Start(std::function<void()> job) {
  Wait();
  auto run = [this, job = std::move(job)] {
    try {
      job();
    } catch (...) {
      failure_ = std::current_exception();
    }
  };
  // The thread starts with every signal blocked, so that a stop signal
  // always reaches the run's own thread, which handles it.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    thread_ = std::thread(run);
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    run();  // no thread to be had (a process limit): the job runs here
    return;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void ThreadWorker::Wait() {
  if (thread_.joinable()) thread_.join();
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void StartJob(Worker* worker, std::function<void()> job) {
  if (worker) {
    worker->Start(std::move(job));
  } else {
    job();
  }
}

void WaitForJob(Worker* worker) {
  if (worker) worker->Wait();
}

}  // namespace kelvarin
