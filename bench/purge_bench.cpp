// Runs the program's own cache purge (purgeCacheFolders) on a profile folder, for the purge
// benchmark. Exit status 0 when the cache folders are gone afterwards.
#include <windows.h>

#include <string>
#include <string_view>

#include "base/wide.h"
#include "base/windows_path.h"
#include "windows/cache_purge.h"
#include "windows/startup.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const std::string profileFolder = larkon::narrow(argv[1]);
  larkon::purgeCacheFolders(profileFolder);
  for (std::string_view name : larkon::cacheFolderNames) {
    const std::string left = larkon::joinPath({profileFolder, "EBWebView", "Default", name});
    if (GetFileAttributesW(larkon::wide(left).c_str()) != INVALID_FILE_ATTRIBUTES) return 1;
  }
  return 0;
}
