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

#include "base/unique_handle.h"

namespace {

struct Peaks {
  SIZE_T privateUsage = 0;
  SIZE_T pagefileUsage = 0;  // the largest PeakPagefileUsage seen
  SIZE_T workingSet = 0;
  unsigned samples = 0;
};

// Arguments quoted for CommandLineToArgvW (enough for paths and plain words).
std::wstring commandLine(int argc, wchar_t** argv) {
  std::wstring line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) line += L' ';
    line += L'"';
    line += argv[i];
    line += L'"';
  }
  return line;
}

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
  std::wstring line = commandLine(argc - 1, argv + 1);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(argv[1], line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started)) {
    std::fprintf(stderr, "peak_memory: cannot start the program (error %lu)\n", GetLastError());
    return 2;
  }
  const larkon::UniqueHandle thread(started.hThread);
  const larkon::UniqueHandle process(started.hProcess);
  Peaks peaks;
  do {
    sample(process.get(), peaks);
  } while (WaitForSingleObject(process.get(), 1) == WAIT_TIMEOUT);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.get(), &exitCode);
  std::printf("samples=%u\nprivate_usage_peak=%zu\npeak_pagefile_usage=%zu\n"
              "peak_working_set=%zu\nexit_code=%lu\n",
              peaks.samples, peaks.privateUsage, peaks.pagefileUsage, peaks.workingSet, exitCode);
  return static_cast<int>(exitCode);
}
