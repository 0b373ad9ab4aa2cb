#pragma once
// Deletes whatever lies at a path, with all its content, by rules that keep going past what
// cannot be deleted and that another process cannot redirect. From the entry at the path down,
// every step goes through an open handle: a folder is checked and listed through the handle that
// holds it, its entries are opened relative to that handle, and each entry is deleted through its
// own handle. An entry swapped for a link after it was listed is therefore still only that link,
// and it is deleted itself. Written over a small file-system interface so that the rules can be
// shown with entries and races a test machine cannot make (junctions, symbolic links, read-only
// folders, a folder swapped for a link between any two steps).
//
// A FileSystem offers:
//   using Path = ...; using Name = ...;
//   using Handle = ...;  a movable owner of one open entry; converts to true when open
//   Found lookUp(const Path&);       what lies at the path, links above it followed
//   Handle open(const Path&, bool asFolder);                   the entry at the path itself
//   Handle open(const Handle& folder, const Name&, bool asFolder);   an entry of an open folder
//   std::optional<EntryInfo> inspect(const Handle&);          nullopt: cannot be read
//   std::vector<ListedEntry<Name>> list(const Handle& folder); without "." and ".."
//   bool remove(const Handle&);      deletes the open entry itself, a link and never its target
//   bool clearReadOnly(const Handle&);
// open never follows the entry it opens when that is a link. Opened asFolder, an entry is held:
// nobody can rename, replace or delete it until the handle is closed; it can also be listed.
// Otherwise others may still delete or rename it, as they may any file.
//
//   WindowsFileSystem fileSystem;   // base/win/file_system.h
//   deleteTree(fileSystem, fileSystemPath(joinPath({profileFolder, "EBWebView", "Default", "Cache"})));
#include <cstdint>
#include <optional>
#include <vector>

namespace larkon {

// The reparse tags of the only two kinds of link: other reparse points (a cloud file's
// placeholder, for example) are folders and files like any other.
inline constexpr std::uint32_t symbolicLinkTag = 0xA000000C;  // IO_REPARSE_TAG_SYMLINK
inline constexpr std::uint32_t junctionTag = 0xA0000003;      // IO_REPARSE_TAG_MOUNT_POINT

enum class Found { nothing, file, folder };

// What an open entry is.
struct EntryInfo {
  bool folder = false;
  bool readOnly = false;
  std::uint32_t reparseTag = 0;  // 0: not a reparse point
};

constexpr bool isLink(const EntryInfo& info) {
  return info.reparseTag == symbolicLinkTag || info.reparseTag == junctionTag;
}

// What a listing says of an entry: only how to open it, since the entry may change before then.
template <class Name>
struct ListedEntry {
  Name name;
  bool folder = false;
};

template <class FileSystem>
bool deleteOpenEntry(FileSystem& fileSystem, const typename FileSystem::Handle& entry,
                     bool openedAsFolder);

// Deletes the entries of an open folder; true when it is empty afterwards, or when it is a link
// or no folder at all, which is deleted itself.
template <class FileSystem>
bool emptyOpenFolder(FileSystem& fileSystem, const typename FileSystem::Handle& folder) {
  const std::optional<EntryInfo> info = fileSystem.inspect(folder);
  if (!info) return false;
  // Decided from the open entry, which cannot change any more, never from the listing before.
  if (!info->folder || isLink(*info)) return true;
  bool emptied = true;
  for (const auto& listed : fileSystem.list(folder)) {
    // Opened relative to the held folder, so that the entry is one of this folder's own; a
    // folder among them is held in turn until it is deleted, so that nobody can swap it for a
    // link while it is being emptied.
    const typename FileSystem::Handle entry = fileSystem.open(folder, listed.name, listed.folder);
    emptied = entry && deleteOpenEntry(fileSystem, entry, listed.folder) && emptied;
  }
  return emptied;
}

// Deletes the open entry, emptying it first when it was opened as a folder; true when nothing
// remains of it.
template <class FileSystem>
bool deleteOpenEntry(FileSystem& fileSystem, const typename FileSystem::Handle& entry,
                     bool openedAsFolder) {
  // A folder that still holds something stays.
  if (openedAsFolder && !emptyOpenFolder(fileSystem, entry)) return false;
  if (fileSystem.remove(entry)) return true;
  // The read-only attribute is cleared only where it stands in the way.
  const std::optional<EntryInfo> info = fileSystem.inspect(entry);
  return info && info->readOnly && fileSystem.clearReadOnly(entry) && fileSystem.remove(entry);
}

// Deletes whatever lies at path; nothing there counts as done.
template <class FileSystem>
bool deleteTree(FileSystem& fileSystem, const typename FileSystem::Path& path) {
  const Found found = fileSystem.lookUp(path);
  if (found == Found::nothing) return true;
  const bool asFolder = found == Found::folder;
  // A folder is held open from here until it is deleted, so that what is emptied and deleted
  // through it stays this very folder, wherever links above it lead.
  const typename FileSystem::Handle entry = fileSystem.open(path, asFolder);
  return entry && deleteOpenEntry(fileSystem, entry, asFolder);
}

}  // namespace larkon
