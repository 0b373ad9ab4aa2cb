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
  UniqueHandle go;
  WindowsFileSystem fileSystem;
};

DWORD WINAPI deleteEntries(void* parameter) {
  const std::unique_ptr<Deletion> deletion(static_cast<Deletion*>(parameter));
  // On Windows also a lower I/O priority: the browser's start-up goes first.
  static_cast<void>(SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN));
  // Under Wine every file operation is a request to the one wineserver, where the worker's
  // requests would queue with those of the window being made.
  if (WaitForSingleObject(deletion->go.get(), INFINITE) != WAIT_OBJECT_0) return 1;
  emptyFolder(deletion->fileSystem, deletion->folder);
  return 0;
}

}  // namespace

BackgroundDeletion BackgroundDeletion::start(UniqueHandle folder) {
  BackgroundDeletion started;
  if (!folder) return started;
  auto deletion = std::make_unique<Deletion>();
  deletion->folder = std::move(folder);
  started.go_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!started.go_ ||
      !DuplicateHandle(GetCurrentProcess(), started.go_.get(), GetCurrentProcess(),
                       deletion->go.receive(), SYNCHRONIZE, FALSE, 0)) {
    return BackgroundDeletion();
  }
  // The thread is made now, not at begin(): under Wine 8 a process that ends while a thread it
  // has just made is still starting is now and then killed, and begin() may come just before a
  // quick end.
  const UniqueHandle thread(
      CreateThread(nullptr, 0, &deleteEntries, deletion.get(), 0, nullptr));
  if (!thread) return BackgroundDeletion();
  static_cast<void>(deletion.release());
  return started;
}

void BackgroundDeletion::begin() const {
  if (go_) static_cast<void>(SetEvent(go_.get()));
}

}  // namespace larkon
