#pragma once
// The cache purge of the start-up sequence, over the file system of base/tree_deletion.h: the
// browser's HTTP cache, compiled-code cache and service-worker store, in that order, deleted in
// the one folder EBWebView\Default of the profile folder, opened once for all three.
//
//   WindowsFileSystem fileSystem;
//   purgeCaches(fileSystem, fileSystemPath(profileFolder), /*followLinksAbove*/ !elevated);
#include <string_view>

#include "base/tree_deletion.h"

namespace larkon {

inline constexpr std::string_view cacheFolderNames[] = {"Cache", "Code Cache", "Service Worker"};

// followLinksAbove false: a link at the profile folder, EBWebView or Default ends the purge before
// it deletes anything (openFolder).
template <class FileSystem>
void purgeCaches(FileSystem& fileSystem, const typename FileSystem::Path& profileFolder,
                 bool followLinksAbove) {
  using Name = typename FileSystem::Name;
  const auto name = [](std::string_view ascii) { return Name(ascii.begin(), ascii.end()); };
  const typename FileSystem::Handle folder =
      openFolder(fileSystem, profileFolder, {name("EBWebView"), name("Default")}, followLinksAbove);
  if (!folder) return;
  for (std::string_view cache : cacheFolderNames) {
    static_cast<void>(deleteEntry(fileSystem, folder, name(cache)));
  }
}

}  // namespace larkon
