#pragma once
// The run whose whileRunning callback the calling thread executes (null on other threads), so that
// the window waits can give up once the program has ended.
#include "harness/e2e_harness.h"

namespace e2e::detail {

const RunningProgram* currentRun();
void setCurrentRun(const RunningProgram* run);

}  // namespace e2e::detail
