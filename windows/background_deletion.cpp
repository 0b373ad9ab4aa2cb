#include "windows/background_deletion.h"

#include <windows.h>

#include <memory>

#include "base/tree_deletion.h"
#include "base/win/file_system.h"

namespace larkon {

namespace {

// All the thread uses, on the heap and owned by it: no static object and nothing of the window,
// so that the end of the process, which cuts the thread off wherever it is, destroys nothing
// under it.
struct Deletion {
  UniqueHandle folder;
  WindowsFileSystem fileSystem;
};

DWORD WINAPI deleteEntries(void* parameter) {
  const std::unique_ptr<Deletion> deletion(static_cast<Deletion*>(parameter));
  // On Windows also a lower I/O priority: the browser's start-up goes first.
  static_cast<void>(SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN));
  emptyFolder(deletion->fileSystem, deletion->folder);
  return 0;
}

}  // namespace

void emptyInBackground(UniqueHandle folder) {
  if (!folder) return;
  auto deletion = std::make_unique<Deletion>();
  deletion->folder = std::move(folder);
  // Without a thread the entries wait for the next start.
  const UniqueHandle thread(
      CreateThread(nullptr, 0, &deleteEntries, deletion.get(), 0, nullptr));
  if (thread) static_cast<void>(deletion.release());
}

}  // namespace larkon
