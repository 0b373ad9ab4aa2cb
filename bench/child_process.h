#pragma once
// Starting the program a bench tool watches: its path and arguments from the tool's own command
// line.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>

#include "base/win/unique_handle.h"

struct ChildProcess {
  larkon::UniqueHandle process;
  larkon::UniqueHandle thread;
  DWORD id = 0;
};

// argv[0] is the program, the rest its arguments (quoted for CommandLineToArgvW: enough for paths
// and plain words). Reports a failure on standard error under the tool's name.
inline std::optional<ChildProcess> startChild(int argc, wchar_t** argv, const char* tool) {
  std::wstring line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) line += L' ';
    line += L'"';
    line += argv[i];
    line += L'"';
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(argv[0], line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started)) {
    std::fprintf(stderr, "%s: cannot start the program (error %lu)\n", tool, GetLastError());
    return std::nullopt;
  }
  return ChildProcess{larkon::UniqueHandle(started.hProcess), larkon::UniqueHandle(started.hThread),
                      started.dwProcessId};
}
