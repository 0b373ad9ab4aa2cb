// A tiny GUI program for the harness self-tests; the first argument picks what it does:
//   exit <n>                 writes two fixed lines to stderr and exits with n (32 bits)
//   env <NAME>...            writes "NAME=<value>" or "NAME unset" per name, then "cwd=<dir>"
//   prompt                   shows the runtime-missing style box and exits with its answer
//   sleep                    never ends by itself
//   clock                    writes "local=<GetLocalTime>" and "utc=<GetSystemTime>", each as
//                            "YYYY/MM/DD hh:mm:ss", and "offset-minutes=<local - utc>", one line each
//   sleep-with-child         starts "e2e_probe sleep", writes "child=<its process id>", and never
//                            ends by itself either
//   leave-child              the same, but then exits with 0, leaving the child running
//   window                   shows a "webview" window titled "Larkon Helper" until it is closed
//   rundll32 <path> <inherit-all|handle-list>
//                            starts <path> as the program would start rundll32 (NUL standard
//                            handles), either inheriting every inheritable handle or only the
//                            NUL handle, waits for it and exits with its exit code
// Standard error is written with WriteFile, byte for byte.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "base/wide.h"
#include "base/win/unique_handle.h"
#include "harness/process_start.h"

namespace {

using larkon::UniqueHandle;

void writeError(std::string_view bytes) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
            &written, nullptr);
}

std::string utf8(std::wstring_view text) { return larkon::narrow(text); }

int exitWith(const wchar_t* code) {
  writeError("probe line one\n");
  writeError("probe line two \xD0\x94\xD1\x83\xD0\xB1\r\n");  // "Дуб", CR LF
  return static_cast<int>(std::wcstoul(code, nullptr, 10));
}

int reportEnvironment(int argc, wchar_t** argv) {
  for (int index = 2; index < argc; ++index) {
    wchar_t value[4096];
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(argv[index], value, static_cast<DWORD>(std::size(value)));
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
      writeError(utf8(argv[index]) + " unset\n");
    } else {
      writeError(utf8(argv[index]) + "=" + utf8(std::wstring_view(value, length)) + "\n");
    }
  }
  wchar_t directory[MAX_PATH * 4];
  const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(std::size(directory)), directory);
  writeError("cwd=" + utf8(std::wstring_view(directory, length)) + "\n");
  return 0;
}

std::string clockText(const SYSTEMTIME& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u/%02u/%02u %02u:%02u:%02u", time.wYear, time.wMonth, time.wDay,
                time.wHour, time.wMinute, time.wSecond);
  return text;
}

int64_t ticks(const SYSTEMTIME& time) {
  FILETIME fileTime{};
  SystemTimeToFileTime(&time, &fileTime);
  return static_cast<int64_t>(fileTime.dwHighDateTime) << 32 | fileTime.dwLowDateTime;
}

int reportClock() {
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  GetSystemTime(&utc);
  GetLocalTime(&local);
  // The readings are milliseconds apart: rounded to the minute, their difference is the offset.
  constexpr int64_t ticksPerMinute = 600'000'000;
  const int64_t difference = ticks(local) - ticks(utc);
  const int64_t minutes = (difference + (difference < 0 ? -ticksPerMinute : ticksPerMinute) / 2) / ticksPerMinute;
  writeError("local=" + clockText(local) + "\nutc=" + clockText(utc) + "\noffset-minutes=" +
             std::to_string(minutes) + "\n");
  return 0;
}

int showPrompt() {
  const int answer = MessageBoxW(nullptr,
                                 L"\x0414\x043B\x044F \x043F\x0440\x043E\x0431\x044B.\n\n"
                                 L"\x041E\x0442\x043A\x0440\x044B\x0442\x044C?",
                                 L"Larkon Helper", 0x34);
  writeError("answer=" + std::to_string(answer) + "\n");
  return answer;
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

int showWindow() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"webview";
  RegisterClassExW(&windowClass);
  const HWND window =
      CreateWindowExW(0, L"webview", L"Larkon Helper", WS_OVERLAPPEDWINDOW, 10, 20, 640, 480,
                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) return 3;
  ShowWindow(window, SW_SHOW);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

// Starts "e2e_probe sleep" and writes "child=<its process id>"; false when it cannot.
bool startSleepingChild() {
  wchar_t self[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
  if (length == 0 || length == std::size(self)) return false;
  std::wstring commandLine = L"e2e_probe sleep";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!e2e::startRetryingWhenBusy([&] {
        return CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &startup, &process);
      })) {
    writeError("e2e_probe: starting the child failed, error " + std::to_string(GetLastError()) +
               "\n");
    return false;
  }
  const UniqueHandle processHandle(process.hProcess);
  const UniqueHandle threadHandle(process.hThread);
  writeError("child=" + std::to_string(process.dwProcessId) + "\n");
  return true;
}

int startRundll32(const wchar_t* path, std::wstring_view inheritance) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const UniqueHandle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                     OPEN_EXISTING, 0, nullptr));
  if (!nul.valid()) return 10;
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = startup.StartupInfo.hStdOutput = startup.StartupInfo.hStdError =
      nul.get();
  DWORD flags = 0;
  std::vector<unsigned char> attributes;
  HANDLE onlyNul = nul.get();
  if (inheritance == L"handle-list") {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributes.resize(size);
    startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size) ||
        !UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   &onlyNul, sizeof onlyNul, nullptr, nullptr)) {
      return 11;
    }
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  std::wstring commandLine =
      L"rundll32 url.dll,FileProtocolHandler https://example.invalid/fwlink/p/?LinkId=1";
  PROCESS_INFORMATION process{};
  const BOOL started = e2e::startRetryingWhenBusy([&] {
    return CreateProcessW(path, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                          nullptr, &startup.StartupInfo, &process);
  });
  if (startup.lpAttributeList) DeleteProcThreadAttributeList(startup.lpAttributeList);
  if (!started) return 12;
  const UniqueHandle processHandle(process.hProcess);
  const UniqueHandle threadHandle(process.hThread);
  WaitForSingleObject(processHandle.get(), 30000);
  DWORD exitCode = 13;
  GetExitCodeProcess(processHandle.get(), &exitCode);
  return static_cast<int>(exitCode);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring_view mode = argc > 1 ? argv[1] : L"";
  if (mode == L"exit" && argc > 2) return exitWith(argv[2]);
  if (mode == L"env") return reportEnvironment(argc, argv);
  if (mode == L"prompt") return showPrompt();
  if (mode == L"sleep") {
    Sleep(INFINITE);
    return 0;
  }
  if (mode == L"sleep-with-child" || mode == L"leave-child") {
    if (!startSleepingChild()) return 20;
    if (mode == L"sleep-with-child") Sleep(INFINITE);
    return 0;
  }
  if (mode == L"window") return showWindow();
  if (mode == L"clock") return reportClock();
  if (mode == L"rundll32" && argc > 3) return startRundll32(argv[2], argv[3]);
  writeError("e2e_probe: unknown arguments\n");
  return 100;
}
