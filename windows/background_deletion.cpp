#include "windows/background_deletion.h"

#include <windows.h>

#include "base/log.h"
#include "base/tree_deletion.h"
#include "base/win/file_system.h"

namespace larkon {

namespace {

// All the thread uses, on the heap and owned by it (the stop flag shared): no static object and
// nothing of the window, so that should the end of the process cut it off all the same, it
// destroys nothing under it.
struct Deletion {
  UniqueHandle folder;
  UniqueHandle go;
  std::shared_ptr<std::atomic<bool>> stopRequested;
  WindowsFileSystem fileSystem;
};

DWORD WINAPI deleteEntries(void* parameter) {
  const std::unique_ptr<Deletion> deletion(static_cast<Deletion*>(parameter));
  // On Windows also a lower I/O priority: the browser's start-up goes first.
  static_cast<void>(SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN));
  // Under Wine every file operation is a request to the one wineserver, where the worker's
  // requests would queue with those of the window being made.
  if (WaitForSingleObject(deletion->go.get(), INFINITE) != WAIT_OBJECT_0) return 1;
  // Asked before each entry: a load of a flag, where an event's state would cost a system call
  // (under Wine a wineserver request) per entry.
  std::atomic<bool>& stopRequested = *deletion->stopRequested;
  emptyFolder(deletion->fileSystem, deletion->folder,
              [&] { return stopRequested.load(std::memory_order_relaxed); });
  return 0;
}

}  // namespace

BackgroundDeletion BackgroundDeletion::start(UniqueHandle folder) {
  BackgroundDeletion started;
  if (!folder) return started;
  auto deletion = std::make_unique<Deletion>();
  deletion->folder = std::move(folder);
  deletion->stopRequested = std::make_shared<std::atomic<bool>>(false);
  started.go_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!started.go_ ||
      !DuplicateHandle(GetCurrentProcess(), started.go_.get(), GetCurrentProcess(),
                       deletion->go.receive(), SYNCHRONIZE, FALSE, 0)) {
    return BackgroundDeletion();
  }
  // The thread is made now, not at begin(): under Wine 8 a process that ends while a thread it
  // has just made is still starting is now and then killed, and begin() may come just before a
  // quick end.
  started.thread_.reset(CreateThread(nullptr, 0, &deleteEntries, deletion.get(), 0, nullptr));
  if (!started.thread_) return BackgroundDeletion();
  started.stopRequested_ = deletion->stopRequested;
  static_cast<void>(deletion.release());
  return started;
}

BackgroundDeletion::~BackgroundDeletion() { end(); }

void BackgroundDeletion::end() {
  if (!stop()) {
    writeLog("The cache deletion did not stop within " + std::to_string(stopTimeoutMilliseconds) +
             " ms");
  }
}

void BackgroundDeletion::begin() const {
  if (go_) static_cast<void>(SetEvent(go_.get()));
}

bool BackgroundDeletion::stop() {
  if (!thread_) return true;
  stopRequested_->store(true, std::memory_order_relaxed);
  static_cast<void>(SetEvent(go_.get()));  // a thread that has not begun ends at once
  const bool ended = WaitForSingleObject(thread_.get(), stopTimeoutMilliseconds) == WAIT_OBJECT_0;
  thread_.reset();
  return ended;
}

}  // namespace larkon
