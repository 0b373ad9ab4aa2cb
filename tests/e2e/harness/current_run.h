#pragma once
// What runProgram shares with the window waits of its whileRunning callback: they give up once
// the program has ended, and a wait that gives up on a running program ends the run.
#include <mutex>
#include <string>

#include "harness/e2e_harness.h"

namespace e2e::detail {

class RunState {
 public:
  // missedEvent: a manual-reset event that runProgram waits on beside the program.
  RunState(const RunningProgram& program, HANDLE missedEvent)
      : program_(program), missedEvent_(missedEvent) {}

  // True once the program has ended or a wait has missed what it waited for.
  bool over() const;
  // Keeps the description of the first miss and wakes runProgram, which then ends the run.
  void miss(std::string description);
  // Empty while nothing was missed.
  std::string missing() const;

 private:
  const RunningProgram& program_;
  HANDLE missedEvent_;
  mutable std::mutex mutex_;
  std::string missing_;
};

// The run whose whileRunning callback the calling thread executes (null on other threads).
RunState* currentRun();
void setCurrentRun(RunState* run);

}  // namespace e2e::detail
