// Runs the program's own cache purge on a profile folder, for the purge benchmark: the purge of the
// start-up (purgeCacheFolders), then the deletion of what it moved into Purge on the program's
// worker thread (BackgroundDeletion), which this program, unlike the program, waits for: it looks
// every 10 ms whether Purge is empty. A file named Purge in the profile folder makes every cache
// be deleted in place, as where a cache folder cannot be moved. Prints both times on standard
// output; exit status 0 when the cache folders are gone and Purge is empty afterwards.
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "base/wide.h"
#include "base/windows_path.h"
#include "windows/background_deletion.h"
#include "windows/cache_purge.h"
#include "windows/startup.h"

namespace {

// Whether the folder at path holds anything (false for a file or nothing there).
bool holdsEntries(const std::string& path) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(larkon::wide(path + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool entries = false;
  do {
    const std::wstring_view name = found.cFileName;
    entries = entries || (name != L"." && name != L"..");
  } while (!entries && FindNextFileW(search, &found));
  FindClose(search);
  return entries;
}

double millisecondsSince(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 /
         static_cast<double>(frequency.QuadPart);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const std::string profileFolder = larkon::narrow(argv[1]);
  const std::string purge = larkon::joinPath({profileFolder, larkon::purgeFolderName});
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  const larkon::BackgroundDeletion deletion =
      larkon::BackgroundDeletion::start(larkon::purgeCacheFolders(profileFolder).purge);
  deletion.begin();
  const double moved = millisecondsSince(start);
  while (holdsEntries(purge)) Sleep(10);
  std::printf("cache paths free after %.1f ms, Purge empty after %.1f ms\n", moved,
              millisecondsSince(start));
  for (std::string_view name : larkon::cacheFolderNames) {
    const std::string left = larkon::joinPath({profileFolder, "EBWebView", "Default", name});
    if (GetFileAttributesW(larkon::wide(left).c_str()) != INVALID_FILE_ATTRIBUTES) return 1;
  }
  return 0;
}
