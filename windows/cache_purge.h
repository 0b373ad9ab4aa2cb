#pragma once
// The cache purge of the start-up sequence, over the file system of base/tree_deletion.h: the
// browser's HTTP cache, compiled-code cache and service-worker store, in that order, in the one
// folder EBWebView\Default of the profile folder, opened once for all three.
//
// Deleting a large cache takes long, so each cache folder is first moved out of the browser's
// sight, with one rename, into the program's own folder Purge in the profile folder; what lies
// there is deleted later (emptyFolder), while the window runs. Where a cache folder cannot be
// moved (a link, another process holding it or, on Windows, files in it, another volume, a Purge
// that is not a plain folder), it is deleted in place. Either way the three cache paths are free
// when moveCachesAside returns.
//
// Besides what base/tree_deletion.h asks for, the FileSystem offers:
//   Handle createFolder(const Handle& folder, const Name&, Access);
//       the folder name of an open folder, made when nothing is there; a link there is opened
//       itself, never followed
//   bool rename(const Handle& entry, const Handle& folder, const Name&);
//       moves the open entry into folder under the name, never replacing anything there
//
//   WindowsFileSystem fileSystem;
//   auto moved = moveCachesAside(fileSystem, fileSystemPath(profileFolder),
//                                LinkPolicy::followAll, std::wstring(L"1234-5678-"));
//   if (moved.purge) emptyFolder(fileSystem, moved.purge);   // later, on a thread of its own
#include <optional>
#include <string_view>

#include "base/tree_deletion.h"

namespace larkon {

inline constexpr std::string_view cacheFolderNames[] = {"Cache", "Code Cache", "Service Worker"};
inline constexpr std::string_view purgeFolderName = "Purge";

namespace cachePurge {

template <class FileSystem>
typename FileSystem::Name name(std::string_view ascii) {
  return typename FileSystem::Name(ascii.begin(), ascii.end());
}

// The profile folder's Purge, held to be listed, made first when create is true and nothing is
// there. A link there, by the listing or by its handle, is never used: nothing is moved into it
// and nothing in it is deleted.
template <class FileSystem>
typename FileSystem::Handle openPurgeFolder(FileSystem& fileSystem,
                                            const typename FileSystem::Handle& profile,
                                            bool create) {
  using Handle = typename FileSystem::Handle;
  const auto purge = name<FileSystem>(purgeFolderName);
  const std::optional<EntryInfo> listed = fileSystem.lookUp(profile, purge);
  if (listed ? isLink(*listed) : !create) return {};
  Handle folder = listed ? fileSystem.open(profile, purge, Access{.list = true})
                         : fileSystem.createFolder(profile, purge, Access{.list = true});
  if (!folder) return {};
  const std::optional<EntryInfo> info = fileSystem.inspect(folder);
  if (!info || !info->folder || isLink(*info)) return {};
  return folder;
}

// Moves the folder name of folder into purge as movedName; false where it is not a plain folder
// (a link is never moved, whatever it leads to) or the system refuses the rename.
template <class FileSystem>
bool moveFolder(FileSystem& fileSystem, const typename FileSystem::Handle& folder,
                const typename FileSystem::Name& name, const typename FileSystem::Handle& purge,
                const typename FileSystem::Name& movedName) {
  const typename FileSystem::Handle entry =
      fileSystem.open(folder, name, Access{.list = true, .remove = true});
  if (!entry) return false;
  const std::optional<EntryInfo> info = fileSystem.inspect(entry);
  if (!info || !info->folder || isLink(*info)) return false;
  return fileSystem.rename(entry, purge, movedName);
}

}  // namespace cachePurge

// What moveCachesAside gives: Purge, held, when it exists (what it holds, moved now or left by an
// earlier run, is for emptyFolder); and where a link that the policy does not follow ended the
// purge, that folder's path relative to the profile folder: "" for the profile folder itself,
// "EBWebView" or "EBWebView\Default".
template <class FileSystem>
struct CachesMovedAside {
  typename FileSystem::Handle purge;
  std::optional<std::string_view> linkNotFollowed;
};

// Frees the three cache paths: each cache folder is moved into the profile folder's Purge as
// movedPrefix followed by its name, or deleted in place where it cannot be moved; anything else
// at a cache path (a file, a link) is deleted in place. links says which links are followed at the
// profile folder, EBWebView and Default (a link not followed there ends the purge before it
// deletes or moves anything).
template <class FileSystem>
CachesMovedAside<FileSystem> moveCachesAside(FileSystem& fileSystem,
                                             const typename FileSystem::Path& profileFolder,
                                             LinkPolicy links,
                                             const typename FileSystem::Name& movedPrefix) {
  using cachePurge::name;
  using Handle = typename FileSystem::Handle;
  CachesMovedAside<FileSystem> moved;
  OpenedFolder<Handle> profile = openFolder(fileSystem, profileFolder, links);
  if (!profile.folder) {
    if (profile.linkNotFollowed) moved.linkNotFollowed = "";
    return moved;
  }
  moved.purge = cachePurge::openPurgeFolder(fileSystem, profile.folder, false);
  // EBWebView, then Default in it, each opened relative to the one before.
  const auto openBelow = [&](const Handle& parent, std::string_view folderName, std::string_view relative) {
    OpenedFolder<Handle> opened = openFolder(fileSystem, parent, name<FileSystem>(folderName), links);
    if (opened.linkNotFollowed) moved.linkNotFollowed = relative;
    return std::move(opened.folder);
  };
  const Handle ebWebView = openBelow(profile.folder, "EBWebView", "EBWebView");
  const Handle folder = ebWebView ? openBelow(ebWebView, "Default", "EBWebView\\Default") : Handle{};
  if (!folder) return moved;
  Handle& purge = moved.purge;
  for (std::string_view cache : cacheFolderNames) {
    const auto cacheName = name<FileSystem>(cache);
    const std::optional<EntryInfo> listed = fileSystem.lookUp(folder, cacheName);
    if (!listed) continue;
    if (listed->folder && !isLink(*listed)) {
      // Purge is made only when there is something to move.
      if (!purge) purge = cachePurge::openPurgeFolder(fileSystem, profile.folder, true);
      if (purge &&
          cachePurge::moveFolder(fileSystem, folder, cacheName, purge, movedPrefix + cacheName)) {
        continue;
      }
    }
    static_cast<void>(deleteEntry(fileSystem, folder, cacheName));
  }
  return moved;
}

}  // namespace larkon
