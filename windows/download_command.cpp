/*
 * Starts a detached child in four steps: find the program, open the null device, limit inheritance
 * to that handle, create the process. A step that fails ends the attempt with false, and no later
 * step runs. The attribute list and the null device must stay alive until CreateProcessW returns,
 * since the startup data only refers to them.
 */
#include "windows/download_command.h"

#include <windows.h>

#include <vector>

#include "base/wide.h"
#include "base/win/environment.h"
#include "base/win/file_system.h"
#include "base/win/unique_handle.h"
#include "build_settings.h"
#include "windows/program_search.h"

namespace larkon {

namespace {

// Asks for no access rights, which is enough to read the identity, and shares everything so that a
// file in use still opens. Backup semantics let a folder open as well.
std::optional<BY_HANDLE_FILE_INFORMATION> fileIdentity(const std::string& path) {
  const UniqueHandle file(CreateFileW(wide(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  if (!file.valid() || !GetFileInformationByHandle(file.get(), &information)) return std::nullopt;
  return information;
}

// Volume serial and both index halves must agree, so two spellings or hard links of one file
// match. A path that cannot be opened matches nothing, not even itself.
bool sameFile(const std::string& first, const std::string& second) {
  const auto a = fileIdentity(first);
  const auto b = fileIdentity(second);
  return a && b && a->dwVolumeSerialNumber == b->dwVolumeSerialNumber &&
         a->nFileIndexHigh == b->nFileIndexHigh && a->nFileIndexLow == b->nFileIndexLow;
}

// An attribute list that lets the child inherit exactly one handle.
class InheritOnly {
 public:
  explicit InheritOnly(HANDLE handle) : handle_(handle) {
    SIZE_T size = 0;
    // Fails by design: this call only asks for the size.
    static_cast<void>(InitializeProcThreadAttributeList(nullptr, 1, 0, &size));
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    // The list keeps the address of handle_, not its value, so the handle has to be a member that
    // lives as long as the list. Copying is deleted because a copy's list_ would point into the
    // source's storage.
    ready_ = InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
             UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &handle_,
                                       sizeof handle_, nullptr, nullptr);
  }
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;
  ~InheritOnly() {
    if (ready_) DeleteProcThreadAttributeList(list_);
  }

  [[nodiscard]] LPPROC_THREAD_ATTRIBUTE_LIST list() const { return ready_ ? list_ : nullptr; }

 private:
  HANDLE handle_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ready_ = false;
};

}  // namespace

bool startDownloadCommand() {
  const std::optional<std::string> program =
      findProgram("rundll32", environmentVariable("PATH"), environmentVariable("PATHEXT"),
                  {&isFile, &sameFile});
  if (!program) return false;

  // Windows accepts only inheritable handles in a handle list, hence TRUE here.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const UniqueHandle nullDevice(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                            OPEN_EXISTING, 0, nullptr));
  if (!nullDevice.valid()) return false;
  const InheritOnly inheritance(nullDevice.get());
  if (!inheritance.list()) return false;

  STARTUPINFOEXW startup{};
  // The size of the extended structure, together with EXTENDED_STARTUPINFO_PRESENT, makes Windows
  // read lpAttributeList.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nullDevice.get();
  startup.StartupInfo.hStdOutput = nullDevice.get();
  startup.StartupInfo.hStdError = nullDevice.get();
  startup.lpAttributeList = inheritance.list();

  // CreateProcessW may write to its command line, so this is a mutable string.
  std::wstring command =
      wide(commandLine({"rundll32", "url.dll,FileProtocolHandler", downloadUrl}));
  PROCESS_INFORMATION process{};
  // The found path goes in as the application name, so Windows does no search of its own.
  // Inheritance must be TRUE for the handle list to work.
  if (!CreateProcessW(wide(*program).c_str(), command.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                      &startup.StartupInfo, &process)) {
    return false;
  }
  // Nothing waits for the child or looks at its exit.
  const UniqueHandle thread(process.hThread);
  const UniqueHandle child(process.hProcess);
  return true;
}

}  // namespace larkon
