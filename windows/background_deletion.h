#pragma once
// Deletion that nobody waits for: the entries of a held folder, with all their content, are
// deleted by the rules of base/tree_deletion.h (emptyFolder) on a thread of its own. The thread
// is made at once but deletes nothing until begin(): the window's start-up goes first. Neither the
// UI thread nor the end of the process waits for it: the process may end in the middle of it, and
// what is left stays in the folder for the next start.
//
//   const BackgroundDeletion deletion = BackgroundDeletion::start(purgeCacheFolders(profile));
//   ...                                   // open the window
//   deletion.begin();
#include "base/win/unique_handle.h"

namespace larkon {

class BackgroundDeletion {
 public:
  // folder: opened to be listed (WindowsFileSystem), or nothing, which makes a deletion that does
  // nothing. Without a thread (the system refused one) the entries wait for the next start.
  static BackgroundDeletion start(UniqueHandle folder);

  // Lets the thread delete; returns at once.
  void begin() const;

 private:
  UniqueHandle go_;  // a manual-reset event; the thread has a handle of its own
};

}  // namespace larkon
