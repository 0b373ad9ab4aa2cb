#pragma once
// The real file system for tree deletion and folder creation, on extended-length paths so that
// deep cache trees beyond 260 characters work too.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/tree_deletion.h"
#include "base/win/unique_handle.h"

namespace larkon {

// The path made absolute and normalised by Windows' own rules (GetFullPathNameW): a relative one
// from the current directory, "C:x" from drive C's. Unchanged when Windows cannot resolve it.
std::string fullPath(std::string_view path);

// The absolute extended-length form ("\\?\C:\...") of a path, relative ones taken from the
// current directory.
std::wstring fileSystemPath(std::string_view path);

// The file system of tree deletion (base/tree_deletion.h) and of the cache purge
// (windows/cache_purge.h) on Windows. Entries are opened with
// FILE_FLAG_OPEN_REPARSE_POINT unless a link is to be followed, and FILE_FLAG_BACKUP_SEMANTICS (a
// folder can be opened at all); entries of a folder relative to the folder's handle; folders to be
// listed without FILE_SHARE_DELETE. The listing is read from the folder's handle
// (GetFileInformationByHandleEx), where a reparse point's tag is in EaSize. Paths are
// extended-length ones (fileSystemPath).
class WindowsFileSystem {
 public:
  using Path = std::wstring;
  using Name = std::wstring;
  using Handle = UniqueHandle;

  std::optional<EntryInfo> lookUp(const Path& path);
  std::optional<EntryInfo> lookUp(const Handle& folder, const Name& name);
  Handle open(const Path& path, Access access);
  Handle open(const Handle& folder, const Name& name, Access access);
  std::optional<EntryInfo> inspect(const Handle& entry);
  std::vector<ListedEntry<Name>> list(const Handle& folder);
  Removal remove(const Handle& entry);
  bool setReadOnly(const Handle& entry, bool readOnly);
  Handle createFolder(const Handle& folder, const Name& name, Access access);
  bool rename(const Handle& entry, const Handle& folder, const Name& name);

 private:
  // result, when given, receives NtCreateFile's status.
  Handle openRelative(const Handle& folder, const Name& name, Access access, ULONG disposition,
                      ULONG options, LONG* result = nullptr);

  std::vector<LONGLONG> listing_;  // one buffer for every listing: 8-byte aligned, as it must be
};

// True when a file (not a folder) lies at the path; relative paths from the current directory.
bool isFile(const std::string& path);

// Creates the folder with any missing parents; true when a folder is there afterwards. A file
// where a folder should be makes it fail.
bool createFolderWithParents(const std::wstring& path);

}  // namespace larkon
