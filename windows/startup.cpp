#include "windows/startup.h"

#include <windows.h>

#include "base/log.h"
#include "base/wide.h"
#include "base/win/elevation.h"
#include "base/win/environment.h"
#include "base/win/file_system.h"
#include "base/win/unique_handle.h"
#include "base/windows_path.h"
#include "build_settings.h"
#include "window/browser_pane.h"
#include "window/main_window.h"
#include "windows/background_deletion.h"
#include "windows/cache_purge.h"
#include "windows/download_command.h"
#include "windows/message_box.h"

namespace larkon {

namespace {

constexpr int windowWidth = 1320;
constexpr int windowHeight = 860;
constexpr std::uintptr_t promptStyle = MB_YESNO | MB_ICONWARNING;

// Turns on Windows' redirection trust (ProcessRedirectionTrustPolicy, EnforceRedirectionTrust):
// from then on the process follows no junction that a process without administrator rights made.
// It vets junctions only: symbolic links, which such a process can make in Developer Mode, stay
// as they were. True when Windows has it on afterwards: older Windows lacks it, and Wine 8
// accepts the call and does nothing.
bool followOnlyTrustedRedirections() {
  constexpr auto redirectionTrustPolicy = static_cast<PROCESS_MITIGATION_POLICY>(16);
  constexpr DWORD enforce = 0x1;
  DWORD flags = enforce;
  if (!SetProcessMitigationPolicy(redirectionTrustPolicy, &flags, sizeof flags)) return false;
  flags = 0;
  return GetProcessMitigationPolicy(GetCurrentProcess(), redirectionTrustPolicy, &flags,
                                    sizeof flags) &&
         (flags & enforce) != 0;
}

// A process of the same user without elevation can put links at the folders above the caches,
// and have an elevated purge delete what it could not delete itself. So, elevated, the purge
// follows only the junctions that Windows trusts, and where Windows cannot tell, no link at the
// profile folder, EBWebView or Default. Without elevation a moved EBWebView (a junction to another
// drive) is followed.
LinkPolicy linksAboveTheCaches() {
  if (!runsElevated()) return LinkPolicy::followAll;
  return followOnlyTrustedRedirections() ? LinkPolicy::followJunctionsOnly : LinkPolicy::followNone;
}

// The runtime-missing prompt; Yes starts the download command, which nothing waits for.
void offerRuntimeDownload() {
  if (messageBox(productTitle, runtimeMissingPrompt, promptStyle) == IDYES) {
    static_cast<void>(startDownloadCommand());
  }
}

// "<process id>-<time in 100 ns units>-", each as 16 hexadecimal digits: no two starts give the
// same, even of two instances at once.
std::wstring movedCachePrefix() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return wide(hex32(0) + hex32(GetCurrentProcessId()) + '-' + hex32(now.dwHighDateTime) +
              hex32(now.dwLowDateTime) + '-');
}

}  // namespace

std::string profileFolderPath(std::string_view appData) {
  return joinPath({appData, "LarkonHelper"});
}

SessionOptions sessionOptions(std::string profileFolder) {
  SessionOptions options;
  options.debug = false;
  options.profileFolder = std::move(profileFolder);
  options.autoFocus = true;
  options.title = productTitle;
  options.width = windowWidth;
  options.height = windowHeight;
  options.iconId = 1;
  options.centred = true;
  return options;
}

PurgedCaches purgeCacheFolders(std::string_view profileFolder) {
  WindowsFileSystem fileSystem;
  CachesMovedAside<WindowsFileSystem> moved = moveCachesAside(
      fileSystem, fileSystemPath(profileFolder), linksAboveTheCaches(), movedCachePrefix());
  PurgedCaches purged{std::move(moved.purge), {}};
  if (moved.linkNotFollowed) purged.linkNotFollowed = joinPath({profileFolder, *moved.linkNotFollowed});
  return purged;
}

void runStartupSequence() {
  // WebView2 would take a relative user-data folder from the executable's folder, the file steps
  // from the current directory: resolved once here, every step means the same folder.
  std::string profileFolder = profileFolderPath(environmentVariable("APPDATA"));
  if (!isAbsolutePath(profileFolder)) profileFolder = fullPath(profileFolder);
  static_cast<void>(createFolderWithParents(fileSystemPath(profileFolder)));
  // The cache paths are free before the browser starts; what was moved away is deleted once the
  // window is open, alongside it.
  PurgedCaches purged = purgeCacheFolders(profileFolder);
  // The browser writes the whole profile through the folders above the caches: where the purge
  // would not follow a link there (elevated, one that a process without elevation may have made),
  // the browser must not either.
  if (!purged.linkNotFollowed.empty()) {
    fatal("Not starting the browser: " + purged.linkNotFollowed + " is a link that is not followed");
  }
  BackgroundDeletion deletion = BackgroundDeletion::start(std::move(purged.purge));
  // A fatal line from inside the window's run (a browser that cannot be recovered, a setting that
  // fails) ends the process without returning here: the thread stops first then too.
  const BeforeFatalExit stopDeletionFirst([&deletion] { deletion.end(); });
  static_cast<void>(SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", browserArguments));

  MainWindow::Opened opened = MainWindow::open(sessionOptions(profileFolder), &makeBrowserPane);
  deletion.begin();

  if (opened.window) {
    opened.window->setClientSize(windowWidth, windowHeight);
    opened.window->navigate(startUrl);
    // After a browser that could not be started again the window stays on screen beside the
    // prompt, as after a failed start; the close request then goes to a window that no loop serves.
    if (opened.window->runMessageLoop() == LoopEnd::runtimeMissing) offerRuntimeDownload();
    opened.window->requestClose();  // finds no window any more when the loop ended at its close
    // The window state, the pane and every WebView2 reference live until the process ends:
    // releasing the controller would close the web view while the process is ending.
    static_cast<void>(opened.window.release());
    return;
  }
  // Closing the window while the browser was starting is the user's choice, not a missing runtime.
  if (opened.closedWhileOpening) return;
  offerRuntimeDownload();
}

}  // namespace larkon
