#pragma once
// Deletion that the window does not wait for: the entries of a held folder, with all their
// content, are deleted by the rules of base/tree_deletion.h (emptyFolder) on a thread of its own.
// The thread is made at once but deletes nothing until begin(): the window's start-up goes first.
// The UI thread never waits for it; the end of the process waits for it only briefly: destroying
// the BackgroundDeletion tells the thread to stop after the entry in hand and waits for it, at
// most stopTimeoutMilliseconds. What is left stays in the folder for the next start.
//
//   const BackgroundDeletion deletion = BackgroundDeletion::start(purgeCacheFolders(profile).purge);
//   ...                                   // open the window
//   deletion.begin();
//   ...                                   // the window runs
//   return;                               // the thread stops, or has stopped by itself
// A fatal line from inside the window's run ends the process without returning: the start-up
// has it call end() first (BeforeFatalExit, base/log.h).
#include <atomic>
#include <memory>

#include "base/win/unique_handle.h"

namespace larkon {

class BackgroundDeletion {
 public:
  // How long the end of the process waits for the thread to stop. The C runtime's exit (atexit
  // handlers, static destructors, DLL detach) must not run beside it: a thread cut off while it
  // holds the heap's lock can hang or fail the exit. One entry takes far less.
  static constexpr unsigned long stopTimeoutMilliseconds = 500;

  // folder: opened to be listed (WindowsFileSystem), or nothing, which makes a deletion that does
  // nothing. Without a thread (the system refused one) the entries wait for the next start.
  static BackgroundDeletion start(UniqueHandle folder);

  BackgroundDeletion(BackgroundDeletion&&) noexcept = default;
  BackgroundDeletion& operator=(BackgroundDeletion&&) = delete;
  BackgroundDeletion(const BackgroundDeletion&) = delete;
  BackgroundDeletion& operator=(const BackgroundDeletion&) = delete;
  // end().
  ~BackgroundDeletion();

  // Lets the thread delete; returns at once.
  void begin() const;

  // Tells the thread to stop after the entry in hand (or not to begin) and waits for it, at most
  // stopTimeoutMilliseconds; true when it has ended, or when there is none. Once is enough.
  [[nodiscard]] bool stop();

  // stop(); when the thread did not stop in time, the log line "The cache deletion did not stop
  // within 500 ms". For the end of the process: returning from the start-up, or a fatal line.
  void end();

 private:
  BackgroundDeletion() = default;

  UniqueHandle go_;      // a manual-reset event; the thread has a handle of its own
  UniqueHandle thread_;  // until stop()
  std::shared_ptr<std::atomic<bool>> stopRequested_;  // shared with the thread
};

}  // namespace larkon
