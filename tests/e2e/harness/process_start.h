// A process start that survives Wine's busy moments, for the harness and the programs it runs.
//
// Wine 8 under heavy load now and then fails a process start with ERROR_INTERNAL_ERROR, and
// succeeds when asked again. `startRetryingWhenBusy` calls `start` (a CreateProcessW call) up to
// five times, 200 ms apart, while it fails with exactly that error; a start that fails for any
// other reason is not repeated. GetLastError() afterwards is that of the last try.
//
//   const BOOL started = e2e::startRetryingWhenBusy([&] { return CreateProcessW(...); });
#pragma once

#include <windows.h>

namespace e2e {

template <typename Start>
BOOL startRetryingWhenBusy(const Start& start) {
  BOOL started = start();
  for (int attempt = 1; !started && GetLastError() == ERROR_INTERNAL_ERROR && attempt < 5;
       ++attempt) {
    Sleep(200);
    started = start();
  }
  return started;
}

}  // namespace e2e
