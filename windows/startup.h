#pragma once
#include <string>
#include <string_view>

#include "base/win/unique_handle.h"
#include "window/session_options.h"

namespace larkon {

inline constexpr char productTitle[] = "Larkon Helper";
inline constexpr char runtimeMissingPrompt[] =
    "Для работы программы нужен компонент Microsoft Edge WebView2 (обычно уже есть в Windows "
    "10/11).\n\nОткрыть страницу загрузки?";

// The profile folder: "LarkonHelper" in the folder that APPDATA names (relative when it is empty).
std::string profileFolderPath(std::string_view appData);

// The creation settings of the program's window.
SessionOptions sessionOptions(std::string profileFolder);

struct PurgedCaches {
  UniqueHandle purge;  // Purge, held, when it exists: what it holds is for BackgroundDeletion
  // The profile folder, EBWebView or Default, where a link that is not followed ended the purge;
  // empty when none did.
  std::string linkNotFollowed;
};

// Frees the paths of the browser's HTTP cache, compiled-code cache and service-worker store, in
// that order (windows/cache_purge.h): each cache folder is moved into the profile folder's Purge,
// or deleted in place where it cannot be moved, keeping going past whatever cannot be deleted.
// Elevated, it follows only junctions that Windows trusts at the profile folder, EBWebView and
// Default, and no link where Windows cannot tell.
[[nodiscard]] PurgedCaches purgeCacheFolders(std::string_view profileFolder);

// The whole program after the COM start-up: prepare the profile, open the window, run it until
// it is closed, or ask about the missing runtime.
void runStartupSequence();

}  // namespace larkon
