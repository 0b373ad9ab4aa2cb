#pragma once
// Deletes whatever lies at a path, with all its content, by rules that keep going past what
// cannot be deleted. Written over a small file-system interface so that the rules can be shown
// with entries a test machine cannot make (junctions, symbolic links, read-only folders).
//
// A FileSystem offers:
//   using Path = ...;
//   std::optional<EntryInfo> inspect(const Path&);     nothing there (or unreadable): nullopt
//   std::vector<Entry<Path>> listEntries(const Path&); the folder's entries, without "." and ".."
//   bool deleteFile(const Path&);                     a file, or a link to a file
//   bool removeFolder(const Path&);                   an empty folder, or a link to a folder
//   bool clearReadOnly(const Path&);
#include <optional>
#include <vector>

namespace larkon {

struct EntryInfo {
  bool folder = false;
  bool link = false;  // a symbolic link, junction or other reparse point: never followed
  bool readOnly = false;
};

template <class Path>
struct Entry {
  Path path;
  EntryInfo info;
};

// Deletes the entry at path; true when nothing remains there.
template <class FileSystem>
bool deleteEntry(FileSystem& fileSystem, const typename FileSystem::Path& path, const EntryInfo& info) {
  if (info.folder && !info.link) {
    bool emptied = true;
    for (const auto& entry : fileSystem.listEntries(path)) {
      emptied = deleteEntry(fileSystem, entry.path, entry.info) && emptied;
    }
    if (!emptied) return false;  // a folder that still holds something stays
  }
  const auto remove = [&] {
    return info.folder ? fileSystem.removeFolder(path) : fileSystem.deleteFile(path);
  };
  if (remove()) return true;
  // The read-only attribute is cleared only where it stands in the way.
  return info.readOnly && fileSystem.clearReadOnly(path) && remove();
}

// Deletes whatever lies at path; nothing there counts as done.
template <class FileSystem>
bool deleteTree(FileSystem& fileSystem, const typename FileSystem::Path& path) {
  const std::optional<EntryInfo> info = fileSystem.inspect(path);
  return !info || deleteEntry(fileSystem, path, *info);
}

}  // namespace larkon
