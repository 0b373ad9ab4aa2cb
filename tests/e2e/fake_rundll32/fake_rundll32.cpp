// Stands in for rundll32.exe in the end-to-end tests: it opens nothing and writes
// "rundll32-report.txt" next to itself, one "key=value" line each (UTF-8):
//   process-id=<its own process id>
//   command-line=<GetCommandLineW>
//   module=<its own path>
//   WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=<value, or the word unset>
//   stdin=type=<GetFileType> nul=<yes|no> name=<kernel object name>   (and stdout=, stderr=)
//   current-directory=<path>
//   inherited-handle=<unset|valid|invalid>   (the handle value in LARKON_TEST_INHERITED_HANDLE)
// A valid inherited handle is an event the test created signalled; resetting it here lets the test
// see, from its side, that the very object reached this process.
// With LARKON_TEST_RUNDLL32_HOLD naming an event, it stays alive after the report until that event
// is set (or at once when no such event exists any more), then exits with 0.
#include <windows.h>

#include <winternl.h>

#include <cwchar>
#include <string>

#include "base/wide.h"
#include "base/win/unique_handle.h"

namespace {

std::string utf8(std::wstring_view text) { return larkon::narrow(text); }

std::wstring environmentValue(const wchar_t* name, bool& isSet) {
  wchar_t value[4096];
  SetLastError(ERROR_SUCCESS);
  const DWORD length = GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
  isSet = length != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  return length < std::size(value) ? std::wstring(value, length) : std::wstring();
}

// The kernel's name for the handle's object: "\Device\Null" on Windows, the Unix path under Wine.
std::wstring objectName(HANDLE handle) {
  using QueryObject = NTSTATUS(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  const auto query = reinterpret_cast<QueryObject>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  alignas(8) unsigned char buffer[2048] = {};
  constexpr int kObjectNameInformation = 1;
  if (!query || query(handle, kObjectNameInformation, buffer, sizeof buffer, nullptr) != 0)
    return {};
  const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
  return name->Buffer ? std::wstring(name->Buffer, name->Length / sizeof(wchar_t)) : std::wstring();
}

bool endsWith(std::wstring_view text, std::wstring_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string standardHandleFacts(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "type=none nul=no name=";
  const std::wstring name = objectName(handle);
  DWORD mode = 0;
  const bool nul = GetFileType(handle) == FILE_TYPE_CHAR && !GetConsoleMode(handle, &mode) &&
                   (name == L"\\Device\\Null" || endsWith(name, L"\\dev\\null"));
  return "type=" + std::to_string(GetFileType(handle)) + " nul=" + (nul ? "yes" : "no") +
         " name=" + utf8(name);
}

std::string inheritedHandleFact() {
  bool isSet = false;
  const std::wstring value = environmentValue(L"LARKON_TEST_INHERITED_HANDLE", isSet);
  if (!isSet) return "unset";
  const auto handle =
      reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::wcstoull(value.c_str(), nullptr, 10)));
  DWORD flags = 0;
  if (!GetHandleInformation(handle, &flags)) return "invalid";
  // ResetEvent succeeds on events only; the test sees the reset on its own handle.
  return ResetEvent(handle) ? "valid" : "invalid";
}

std::wstring folderOf(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

}  // namespace

int wmain() {
  wchar_t module[MAX_PATH * 4];
  const DWORD moduleLength =
      GetModuleFileNameW(nullptr, module, static_cast<DWORD>(std::size(module)));
  const std::wstring modulePath(module, moduleLength);
  wchar_t currentDirectory[MAX_PATH * 4];
  const DWORD directoryLength =
      GetCurrentDirectoryW(static_cast<DWORD>(std::size(currentDirectory)), currentDirectory);
  bool argumentsSet = false;
  const std::wstring browserArguments =
      environmentValue(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", argumentsSet);

  std::string report;
  report += "process-id=" + std::to_string(GetCurrentProcessId()) + "\n";
  report += "command-line=" + utf8(GetCommandLineW()) + "\n";
  report += "module=" + utf8(modulePath) + "\n";
  report +=
      "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=" + (argumentsSet ? utf8(browserArguments) : "unset") +
      "\n";
  report += "stdin=" + standardHandleFacts(STD_INPUT_HANDLE) + "\n";
  report += "stdout=" + standardHandleFacts(STD_OUTPUT_HANDLE) + "\n";
  report += "stderr=" + standardHandleFacts(STD_ERROR_HANDLE) + "\n";
  report +=
      "current-directory=" + utf8(std::wstring_view(currentDirectory, directoryLength)) + "\n";
  report += "inherited-handle=" + inheritedHandleFact() + "\n";

  // Written to a temporary name and renamed, so a reader never sees half a report.
  const std::wstring reportPath = folderOf(modulePath) + L"\\rundll32-report.txt";
  const std::wstring partialPath = reportPath + L".partial";
  {
    const larkon::UniqueHandle file(CreateFileW(partialPath.c_str(), GENERIC_WRITE, 0, nullptr,
                                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                                     nullptr));
    if (!file.valid()) return 2;
    DWORD written = 0;
    if (!WriteFile(file.get(), report.data(), static_cast<DWORD>(report.size()), &written, nullptr))
      return 2;
  }
  if (!MoveFileExW(partialPath.c_str(), reportPath.c_str(), MOVEFILE_REPLACE_EXISTING)) return 2;

  bool holdSet = false;
  const std::wstring holdName = environmentValue(L"LARKON_TEST_RUNDLL32_HOLD", holdSet);
  if (holdSet) {
    const larkon::UniqueHandle hold(OpenEventW(SYNCHRONIZE, FALSE, holdName.c_str()));
    if (hold.valid()) WaitForSingleObject(hold.get(), INFINITE);
  }
  return 0;
}
