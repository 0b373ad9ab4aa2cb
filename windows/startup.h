#pragma once
#include <string>
#include <string_view>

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

// Deletes the browser's HTTP cache, compiled-code cache and service-worker store, in that order,
// keeping going past whatever cannot be deleted (windows/cache_purge.h). Elevated, it follows a
// link at the profile folder, EBWebView or Default only where Windows trusts it.
void purgeCacheFolders(std::string_view profileFolder);

// The whole program after the COM start-up: prepare the profile, open the window, run it until
// it is closed, or ask about the missing runtime.
void runStartupSequence();

}  // namespace larkon
