#pragma once
// Choosing the WebView2 runtime to start, as Microsoft's loader does for an unpackaged x64
// program: first the overrides (environment variables, then WebView2 policies in the registry),
// then the installed Evergreen channels. Decisions only: the machine is reached through
// EvergreenSystem, so that the rules can be tested without Windows.
//
// An elevated program takes no override from where a process of the same user without elevation
// writes (a variable planted in HKCU\Environment, the user's policies), as the runtime does for an
// elevated host: only the machine's policies and what the caller passes count. The installed
// runtimes' registration is read from both hives either way.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace larkon {

enum class RegistryHive { localMachine, currentUser };

// native: the process's own view; wow64_32: the 32-bit view (KEY_WOW64_32KEY), where the 32-bit
// EdgeUpdate service registers per-machine installs (WOW6432Node on 64-bit Windows).
enum class RegistryView { native, wow64_32 };

struct EvergreenSystem {
  // The variable's value; unset and empty alike give the empty text.
  std::function<std::string(const std::string& name)> environmentVariable;
  // A registry value as text (a string as it stands, a DWORD in decimal); nullopt when the key or
  // the value is missing or of another type.
  std::function<std::optional<std::string>(RegistryHive hive, RegistryView view, const std::string& key,
                                           const std::string& valueName)>
      registryText;
  std::function<bool(const std::string& path)> isFile;  // a file, not a folder
  std::string executableFolder;                              // absolute, e.g. "C:\Apps\Larkon"
  std::string executableName;                                // e.g. "LarkonHelper.exe"
  bool elevated = false;  // the program runs elevated: no variable and no user's policy counts
};

// HRESULTs returned at once, without calling the completion handler.
inline constexpr std::uint32_t runtimeNotFound = 0x80070002;         // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
inline constexpr std::uint32_t runtimeFolderNotSupported = 0x80070032;  // HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)

// The runtimeType argument of the runtime's internal entry point.
inline constexpr int installedRuntime = 0;
inline constexpr int fixedVersionRuntime = 1;

struct RuntimeChoice {
  std::uint32_t status = 0;    // 0, or the HRESULT to return
  std::string clientDll;       // with status 0: the runtime's EmbeddedBrowserWebView.dll, absolute
  int runtimeType = installedRuntime;
  std::optional<std::string> userDataFolder;  // set when an override replaces the caller's folder
  // With status 0 for an installed runtime: its version as the loader's version function gives
  // it, with the channel's name after a blank for Edge's Beta, Dev and Canary ("120.0.2210.91 dev").
  std::string version;
};

// The runtime for a CreateCoreWebView2EnvironmentWithOptions call whose browser executable folder
// argument is `browserExecutableFolder` (empty for a null pointer). Reads the machine afresh on
// every call: a runtime update moves the installed folder.
RuntimeChoice chooseRuntime(std::string_view browserExecutableFolder, const EvergreenSystem& system);

}  // namespace larkon
