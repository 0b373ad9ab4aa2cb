#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "harness/current_run.h"
#include "harness/e2e_harness.h"
#include "harness/process_start.h"

namespace e2e {
namespace detail {
namespace {
thread_local RunState* runOfThisThread = nullptr;
}  // namespace

bool RunState::over() const {
  return program_.ended() || WaitForSingleObject(missedEvent_, 0) == WAIT_OBJECT_0;
}

void RunState::miss(std::string description) {
  {
    const std::lock_guard lock(mutex_);
    if (!missing_.empty()) return;
    missing_ = std::move(description);
  }
  SetEvent(missedEvent_);
}

std::string RunState::missing() const {
  const std::lock_guard lock(mutex_);
  return missing_;
}

RunState* currentRun() { return runOfThisThread; }
void setCurrentRun(RunState* run) { runOfThisThread = run; }

}  // namespace detail

namespace {

using larkon::UniqueDesktop;

constexpr UINT kKilledExitCode = 0xE2E0DEAD;
// After the program has ended, what it wrote is already in the pipe; wait this long for more
// (a process it started, such as Wine's desktop explorer, may hold the pipe open).
constexpr DWORD kDrainMilliseconds = 100;

unsigned nextRunNumber() {
  static std::atomic<unsigned> counter{0};
  return ++counter;
}

bool sameName(std::wstring_view left, std::wstring_view right) {
  return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                              static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

bool nameBefore(std::wstring_view left, std::wstring_view right) {
  return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                              static_cast<int>(right.size()), TRUE) == CSTR_LESS_THAN;
}

// The harness's own environment with the changes applied, sorted by name as Windows keeps it.
std::wstring environmentBlock(const EnvironmentChanges& changes) {
  struct Entry {
    std::wstring name;
    std::wstring whole;  // "name=value"
  };
  std::vector<Entry> entries;
  const std::unique_ptr<wchar_t, decltype(&FreeEnvironmentStringsW)> strings(
      GetEnvironmentStringsW(), &FreeEnvironmentStringsW);
  for (const wchar_t* entry = strings.get(); entry && *entry; entry += wcslen(entry) + 1) {
    const std::wstring_view whole(entry);
    const size_t separator = whole.find(L'=', 1);  // a leading '=' is part of names such as "=C:"
    entries.push_back({std::wstring(whole.substr(0, separator)), std::wstring(whole)});
  }
  for (const auto& [name, value] : changes) {
    std::erase_if(entries, [&](const Entry& entry) { return sameName(entry.name, name); });
    if (value) entries.push_back({name, name + L"=" + *value});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& left, const Entry& right) {
    return nameBefore(left.name, right.name);
  });
  std::wstring block;
  for (const Entry& entry : entries) block += entry.whole + L'\0';
  block += L'\0';
  if (entries.empty()) block += L'\0';
  return block;
}

// Quoted as CommandLineToArgvW reads it back.
std::wstring quotedArgument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring result = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    result.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    result += c;
  }
  result.append(backslashes * 2, L'\\');
  result += L'"';
  return result;
}

struct ErrorPipe {
  UniqueHandle readEnd;   // ours, overlapped, so the reader can stop waiting
  UniqueHandle writeEnd;  // the program's standard error
};

std::optional<ErrorPipe> createErrorPipe() {
  const std::wstring name = L"\\\\.\\pipe\\larkon-e2e-" + std::to_wstring(GetCurrentProcessId()) +
                            L"-" + std::to_wstring(nextRunNumber());
  ErrorPipe pipe;
  pipe.readEnd.reset(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, nullptr));
  if (!pipe.readEnd.valid()) return std::nullopt;
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  pipe.writeEnd.reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!pipe.writeEnd.valid()) return std::nullopt;
  return pipe;
}

// Reads until every writer has gone, or until stop is set and nothing more is waiting.
void readUntilEnd(HANDLE pipe, HANDLE stop, std::string& out) {
  const UniqueHandle readDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  char buffer[8192];
  bool stopping = false;
  for (;;) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = readDone.get();
    ResetEvent(readDone.get());
    if (!ReadFile(pipe, buffer, sizeof buffer, nullptr, &overlapped) &&
        GetLastError() != ERROR_IO_PENDING) {
      return;  // broken pipe: all writers have closed it
    }
    bool completed = false;
    if (!stopping) {
      const HANDLE events[] = {readDone.get(), stop};
      completed = WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0;
      stopping = !completed;
    }
    if (!completed)
      completed = WaitForSingleObject(readDone.get(), kDrainMilliseconds) == WAIT_OBJECT_0;
    DWORD count = 0;
    if (!completed) {
      CancelIoEx(pipe, &overlapped);
      if (GetOverlappedResult(pipe, &overlapped, &count, TRUE)) out.append(buffer, count);
      return;
    }
    if (!GetOverlappedResult(pipe, &overlapped, &count, FALSE)) return;
    out.append(buffer, count);
  }
}

std::string systemError(const char* what) {
  return std::string(what) + " failed, error " + std::to_string(GetLastError());
}

// A job whose processes all end when its last handle is closed, also when this process dies.
UniqueHandle createJob() {
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job.valid() && !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation,
                                              &limits, sizeof limits)) {
    job.reset();
  }
  return job;
}

// Ends the program and, when it is in the job, everything it started; returns once they are gone
// (termination completes asynchronously, so the job's count of live processes is polled).
void endRun(HANDLE job, bool inJob, HANDLE process) {
  if (!inJob || !TerminateJobObject(job, kKilledExitCode))
    TerminateProcess(process, kKilledExitCode);
  WaitForSingleObject(process, INFINITE);
  for (int attempt = 0; inJob && attempt < 500; ++attempt) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                   sizeof accounting, nullptr) ||
        accounting.ActiveProcesses == 0) {
      return;
    }
    Sleep(10);
  }
}

// Holds the CBT hook of e2e_window_refuser.dll for a desktop, from a thread of its own in that
// desktop (a hook lasts as long as the thread that set it), until it goes.
class WindowRefusal {
 public:
  WindowRefusal() = default;
  WindowRefusal(const WindowRefusal&) = delete;
  WindowRefusal& operator=(const WindowRefusal&) = delete;
  ~WindowRefusal() {
    if (!thread_.joinable()) return;
    SetEvent(stop_.get());
    thread_.join();
  }

  // Returns once the hook is set; false when it could not be.
  bool start(HDESK desktop) {
    stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const UniqueHandle hooked(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop_.valid() || !hooked.valid()) return false;
    thread_ = std::thread([this, desktop, hookedEvent = hooked.get()] {
      const larkon::UniqueModule module(
          LoadLibraryW((buildOutputFolder() / "e2e_window_refuser.dll").c_str()));
      const auto procedure = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(
          module.valid() ? GetProcAddress(module.get(), "refuseProgramWindow") : nullptr));
      // A fresh thread owns no window yet, so it may change its desktop.
      const HHOOK hook = procedure && SetThreadDesktop(desktop)
                             ? SetWindowsHookExW(WH_CBT, procedure, module.get(), 0)
                             : nullptr;
      hooked_ = hook != nullptr;
      SetEvent(hookedEvent);
      if (!hook) return;
      WaitForSingleObject(stop_.get(), INFINITE);
      UnhookWindowsHookEx(hook);
    });
    WaitForSingleObject(hooked.get(), INFINITE);
    return hooked_;
  }

 private:
  UniqueHandle stop_;
  std::thread thread_;
  std::atomic<bool> hooked_{false};
};

}  // namespace

bool RunningProgram::ended() const { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

RunResult runProgram(const RunOptions& options) {
  RunResult result;
  const std::wstring desktopName =
      L"e2e-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(nextRunNumber());
  const UniqueDesktop desktop(
      CreateDesktopW(desktopName.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr));
  if (!desktop.valid()) {
    result.startError = systemError("CreateDesktopW");
    return result;
  }
  WindowRefusal windowRefusal;
  if (options.refuseProgramWindow && !windowRefusal.start(desktop.get())) {
    result.startError = "cannot set the hook that refuses the program's window";
    return result;
  }
  std::optional<ErrorPipe> errorPipe = createErrorPipe();
  if (!errorPipe) {
    result.startError = systemError("creating the standard error pipe");
    return result;
  }
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const UniqueHandle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                     OPEN_EXISTING, 0, nullptr));
  UniqueHandle event;
  EnvironmentChanges environment = options.environment;
  std::vector<HANDLE> inherited{nul.get(), errorPipe->writeEnd.get()};
  if (options.passInheritableEvent) {
    event.reset(CreateEventW(&inheritable, TRUE, TRUE, nullptr));
    inherited.push_back(event.get());
    environment[L"LARKON_TEST_INHERITED_HANDLE"] =
        std::to_wstring(reinterpret_cast<uintptr_t>(event.get()));
  }
  if (!nul.valid() || (options.passInheritableEvent && !event.valid())) {
    result.startError = systemError("creating the inherited handles");
    return result;
  }

  // Only these handles reach the program, whatever else this process has made inheritable.
  SIZE_T attributeSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
  std::vector<unsigned char> attributeMemory(attributeSize);
  const auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeMemory.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize)) {
    result.startError = systemError("InitializeProcThreadAttributeList");
    return result;
  }
  const std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>,
                        decltype(&DeleteProcThreadAttributeList)>
      attributeList(attributes, &DeleteProcThreadAttributeList);
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                 inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
    result.startError = systemError("UpdateProcThreadAttribute");
    return result;
  }

  std::wstring desktopPath = L"WinSta0\\" + desktopName;
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.lpDesktop = desktopPath.data();
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul.get();
  startup.StartupInfo.hStdOutput = nul.get();
  startup.StartupInfo.hStdError = errorPipe->writeEnd.get();
  startup.lpAttributeList = attributes;

  std::wstring commandLine = quotedArgument(options.program.native());
  for (const std::wstring& argument : options.arguments)
    commandLine += L" " + quotedArgument(argument);
  std::wstring block = environmentBlock(environment);
  const fs::path directory =
      options.currentDirectory.empty() ? options.program.parent_path() : options.currentDirectory;

  UniqueHandle job = createJob();
  const UniqueHandle missedEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!missedEvent.valid()) {
    result.startError = systemError("CreateEventW");
    return result;
  }
  PROCESS_INFORMATION created{};
  const auto create = [&] {
    return CreateProcessW(options.program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                          CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED,
                          block.data(), directory.c_str(), &startup.StartupInfo, &created);
  };
  if (!startRetryingWhenBusy(create)) {
    result.startError = systemError("CreateProcessW");
    return result;
  }
  const UniqueHandle process(created.hProcess);
  const UniqueHandle thread(created.hThread);
  // In a job, so that ending the run also ends whatever the program started.
  const bool inJob = job.valid() && AssignProcessToJobObject(job.get(), process.get());
  ResumeThread(thread.get());
  errorPipe->writeEnd.reset();  // from now on only the program (and its children) can write
  result.started = true;

  const UniqueHandle stopReading(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread reader(readUntilEnd, errorPipe->readEnd.get(), stopReading.get(),
                     std::ref(result.standardError));
  const RunningProgram running{process.get(), created.dwProcessId};
  detail::RunState state(running, missedEvent.get());
  std::thread helper;
  if (options.whileRunning) {
    helper = std::thread([&] {
      // A fresh thread owns no window yet, so it may change its desktop.
      if (!SetThreadDesktop(desktop.get())) return;
      detail::setCurrentRun(&state);
      options.whileRunning(running);
      detail::setCurrentRun(nullptr);
    });
  }

  const auto timeout = static_cast<DWORD>(options.timeout.count());
  const HANDLE endings[] = {process.get(), missedEvent.get()};
  const DWORD ending = WaitForMultipleObjects(2, endings, FALSE, timeout);
  result.timedOut = ending == WAIT_TIMEOUT;
  if (ending != WAIT_OBJECT_0) endRun(job.get(), inJob, process.get());
  GetExitCodeProcess(process.get(), &result.exitCode);
  SetEvent(stopReading.get());
  reader.join();
  if (helper.joinable()) helper.join();
  // Read once the callback is done: a wait may have given up just as the program ended.
  result.missing = state.missing();
  if (!result.missing.empty()) {
    if (ending == WAIT_OBJECT_0) endRun(job.get(), inJob, process.get());
    ADD_FAILURE() << "ended the run of " << utf8Path(options.program.filename()) << ": "
                  << result.missing;
  }
  if (event.valid())
    result.inheritableEventStillSet = WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0;
  if (inJob) result.job = std::make_shared<const UniqueHandle>(std::move(job));
  return result;
}

}  // namespace e2e
