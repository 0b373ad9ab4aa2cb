#pragma once
// The real file system for tree deletion and folder creation, on extended-length paths so that
// deep cache trees beyond 260 characters work too.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/tree_deletion.h"

namespace larkon {

// The path made absolute and normalised by Windows' own rules (GetFullPathNameW): a relative one
// from the current directory, "C:x" from drive C's. Unchanged when Windows cannot resolve it.
std::string fullPath(std::string_view path);

// The absolute extended-length form ("\\?\C:\...") of a path, relative ones taken from the
// current directory.
std::wstring fileSystemPath(std::string_view path);

class WindowsFileSystem {
 public:
  using Path = std::wstring;

  std::optional<EntryInfo> inspect(const Path& path);
  std::vector<Entry<Path>> listEntries(const Path& folder);
  bool deleteFile(const Path& path);
  bool removeFolder(const Path& path);
  bool clearReadOnly(const Path& path);
};

// True when a file (not a folder) lies at the path; relative paths from the current directory.
bool isFile(const std::string& path);

// Creates the folder with any missing parents; true when a folder is there afterwards. A file
// where a folder should be makes it fail.
bool createFolderWithParents(const std::wstring& path);

}  // namespace larkon
