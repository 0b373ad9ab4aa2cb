// Starts a program, samples its memory every millisecond until it exits and prints the peaks of
// its private bytes as Windows reports them: PROCESS_MEMORY_COUNTERS_EX.PrivateUsage and
// PeakPagefileUsage. Windows fills both (the second is the kernel's own peak of private commit);
// Wine 8 leaves PrivateUsage at 0 and gives the Linux process's anonymous resident memory
// (RssAnon + VmSwap) as PagefileUsage and PeakPagefileUsage alike, so there the sampled maximum is
// the peak. Exits with the program's exit status.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/child_process.h"

namespace {

struct Peaks {
  SIZE_T privateUsage = 0;
  SIZE_T pagefileUsage = 0;  // the largest PeakPagefileUsage seen
  SIZE_T workingSet = 0;
  unsigned samples = 0;
};

void sample(HANDLE process, Peaks& peaks) {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                            sizeof counters)) {
    return;
  }
  ++peaks.samples;
  peaks.privateUsage = std::max(peaks.privateUsage, counters.PrivateUsage);
  peaks.pagefileUsage = std::max(peaks.pagefileUsage, counters.PeakPagefileUsage);
  peaks.workingSet = std::max(peaks.workingSet, counters.PeakWorkingSetSize);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fputs("usage: peak_memory <program> [arguments...]\n", stderr);
    return 2;
  }
  const std::optional<ChildProcess> child = startChild(argc - 1, argv + 1, "peak_memory");
  if (!child) return 2;
  const HANDLE process = child->process.get();
  Peaks peaks;
  do {
    sample(process, peaks);
  } while (WaitForSingleObject(process, 1) == WAIT_TIMEOUT);
  DWORD exitCode = 0;
  GetExitCodeProcess(process, &exitCode);
  std::printf("samples=%u\nprivate_usage_peak=%zu\npeak_pagefile_usage=%zu\n"
              "peak_working_set=%zu\nexit_code=%lu\n",
              peaks.samples, peaks.privateUsage, peaks.pagefileUsage, peaks.workingSet, exitCode);
  return static_cast<int>(exitCode);
}
