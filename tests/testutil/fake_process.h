// A process for tests: a fixed id, a set of processes that run, and a stop
// signal that arrives when a test says so.
#pragma once

#include <map>
#include <set>
#include <optional>
#include <string>
#include <utility>

#include "platform/host/process.h"
#include "support/date_reading.h"

namespace kelvarin {

class FakeProcess : public Process {
 public:
  explicit FakeProcess(int id = 4242) : id_(id) { running_.insert(id); }
  int Id() const override { return id_; }
  // Gone when it does not run, or started (SetStarted) more than two
  // seconds after `written`, as the real one judges.
  bool IsGone(int pid, const LocalTime& written) const override {
    if (running_.count(pid) == 0) return true;
    auto started = started_.find(pid);
    return started != started_.end() &&
           SecondsBetween(written, started->second) > 2;
  }
  // The signal arrives at the n-th question from now (1: the next one).
  int StopSignal() const override {
    if (signalAfter_ > 0 && --signalAfter_ == 0) signal_ = pendingSignal_;
    return signal_;
  }
  void SendStopSignal(int signal, int atQuestion = 1) {
    pendingSignal_ = signal;
    signalAfter_ = atQuestion;
  }
  std::string BootId() const override { return bootId_; }
  std::string CommandName(int pid) const override {
    auto name = names_.find(pid);
    return name != names_.end() && running_.count(pid) ? name->second : "";
  }
  // A process that runs under the command name `name`.
  void AddRunning(int pid, std::string name) {
    running_.insert(pid);
    names_[pid] = std::move(name);
  }
  std::string UserName() const override { return "ftn"; }
  // A power cut or a reboot: the system comes back as another boot.
  void SetBootId(std::string id) { bootId_ = std::move(id); }
  // When process `pid` started; unknown (long ago) until this is called.
  void SetStarted(int pid, const LocalTime& time) { started_[pid] = time; }
  void SetRunning(int pid, bool running) {
    if (running) {
      running_.insert(pid);
    } else {
      running_.erase(pid);
    }
  }

 private:
  int id_;
  std::string bootId_ = "boot-1";
  std::set<int> running_;
  std::map<int, std::string> names_;
  std::map<int, LocalTime> started_;
  int pendingSignal_ = 0;
  mutable int signalAfter_ = 0;
  mutable int signal_ = 0;
};

}  // namespace kelvarin
