// A second thread of work: a job started on it runs beside the caller until
// the caller waits for it. The run carries out the marks of a committed
// batch there (header writes, closes and deletes, which no later step
// depends on) while it reads and packs the next batch.
#pragma once

#include <exception>
#include <functional>
#include <thread>

namespace kelvarin {

class Worker {
 public:
  virtual ~Worker() = default;
  // Starts `job`. The job started before it must have been waited for.
  virtual void Start(std::function<void()> job) = 0;
  // Waits for the job started last, if any, and rethrows what it threw.
  virtual void Wait() = 0;
};

// Runs each job on a thread of its own.
class ThreadWorker : public Worker {
 public:
  ThreadWorker() = default;
  ThreadWorker(const ThreadWorker&) = delete;
  ThreadWorker& operator=(const ThreadWorker&) = delete;
  // A job still running is waited for; what it threw is dropped.
  ~ThreadWorker() override;

  void Start(std::function<void()> job) override;
  void Wait() override;

 private:
  std::thread thread_;
  std::exception_ptr failure_;
};

// Starts the job through `worker`, or runs it at once where there is none
// (tests, and runs whose files live in memory).
void StartJob(Worker* worker, std::function<void()> job);
// Waits for the job started through `worker`; nothing without one.
void WaitForJob(Worker* worker);

}  // namespace kelvarin
