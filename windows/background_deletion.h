#pragma once
// Deletion that nobody waits for: the entries of a held folder, with all their content, are
// deleted by the rules of base/tree_deletion.h (emptyFolder) on a thread of its own. Neither the
// UI thread nor the end of the process waits for it: the process may end in the middle of it,
// and what is left stays in the folder for the next start.
//
//   emptyInBackground(purgeCacheFolders(profileFolder));
#include "base/win/unique_handle.h"

namespace larkon {

// folder: opened to be listed (WindowsFileSystem), or nothing, which does nothing.
void emptyInBackground(UniqueHandle folder);

}  // namespace larkon
