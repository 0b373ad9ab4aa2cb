#include "window/webview2/evergreen_search.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "base/ascii_case.h"
#include "base/windows_path.h"

namespace larkon {

namespace {

using RuntimeVersion = std::array<std::uint32_t, 4>;

// The oldest runtime that Microsoft's loader accepts: the first generally available release.
constexpr RuntimeVersion oldestRuntime = {86, 0, 616, 0};

// EdgeUpdate client ids, in the default search order: the WebView2 Runtime, then the Beta, Dev
// and Canary builds of Edge, which carry the WebView2 client too.
constexpr std::array<std::string_view, 4> channelIds = {
    "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // Stable (WebView2 Runtime)
    "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // Beta
    "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // Dev
    "{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // Canary
};

// What the version function puts after a channel's version, in the order of channelIds.
constexpr std::array<std::string_view, 4> channelSuffixes = {"", " beta", " dev", " canary"};

constexpr std::array<RegistryHive, 2> machineThenUser = {RegistryHive::localMachine,
                                                         RegistryHive::currentUser};

constexpr std::string_view clientDllInRuntime = "EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// "a.b.c.d", four decimal numbers; anything else is no version.
std::optional<RuntimeVersion> parseRuntimeVersion(std::string_view text) {
  RuntimeVersion version{};
  for (std::size_t part = 0; part < version.size(); ++part) {
    const std::size_t dot = text.find('.');
    const bool last = part + 1 == version.size();
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    const std::string_view number = last ? text : text.substr(0, dot);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    const char* end = number.data() + number.size();
    const auto [stop, error] = std::from_chars(number.data(), end, version[part]);
    if (error != std::errc() || stop != end) return std::nullopt;  // too large
    if (!last) text.remove_prefix(dot + 1);
  }
  return version;
}

std::string_view lastComponent(std::string_view path) {
  const std::size_t separator = path.find_last_of('\\');
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// A WebView2 policy: under HKLM, then HKCU (not when elevated), the value named after the
// executable, then (where the setting allows it) the one named "*". An empty value counts as unset.
std::string policyValue(const EvergreenSystem& system, std::string_view setting, bool allowAnyProgram) {
  const std::string key = "Software\\Policies\\Microsoft\\Edge\\WebView2\\" + std::string(setting);
  const auto read = [&](RegistryHive hive, const std::string& valueName) {
    return system.registryText(hive, RegistryView::native, key, valueName).value_or(std::string());
  };
  for (RegistryHive hive : machineThenUser) {
    if (hive == RegistryHive::currentUser && system.elevated) break;
    if (std::string value = read(hive, system.executableName); !value.empty()) return value;
    if (!allowAnyProgram) continue;
    if (std::string value = read(hive, "*"); !value.empty()) return value;
  }
  return {};
}

// The environment variable wins over the policy of the same setting; elevated, it is not read.
std::string overrideValue(const EvergreenSystem& system, const char* variable, std::string_view setting,
                          bool allowAnyProgram) {
  std::string value = system.elevated ? std::string() : system.environmentVariable(variable);
  return value.empty() ? policyValue(system, setting, allowAnyProgram) : value;
}

bool searchLeastStableFirst(const EvergreenSystem& system) {
  return overrideValue(system, "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "ReleaseChannelPreference", true) == "1" ||
         overrideValue(system, "WEBVIEW2_CHANNEL_SEARCH_KIND", "ChannelSearchKind", true) == "1";
}

// An absolute path (drive or UNC) is taken as given, a plain relative one from the executable's
// folder. A path that names a drive or a root but not both ("C:x", "\x") would resolve against a
// current directory, and a runtime DLL is never loaded from there: nothing.
std::optional<std::string> resolveFixedVersionFolder(const std::string& folder,
                                                     const EvergreenSystem& system) {
  if (isAbsolutePath(folder)) return folder;
  if (!isPlainRelativePath(folder)) return std::nullopt;
  return joinPath({system.executableFolder, folder});
}

RuntimeChoice chooseFixedVersionRuntime(const std::string& folder, const EvergreenSystem& system) {
  const std::optional<std::string> resolved = resolveFixedVersionFolder(folder, system);
  if (!resolved) return {runtimeNotFound, {}, fixedVersionRuntime, {}, {}};
  // An Edge browser install cannot host WebView2; the trailing separator also catches the
  // Application folder itself.
  if (lowerAscii(cleanPath(*resolved) + "\\").find("\\edge\\application\\") != std::string::npos) {
    return {runtimeFolderNotSupported, {}, fixedVersionRuntime, {}, {}};
  }
  std::string clientDll = joinPath({*resolved, clientDllInRuntime});
  if (!system.isFile(clientDll)) return {runtimeNotFound, {}, fixedVersionRuntime, {}, {}};
  return {0, std::move(clientDll), fixedVersionRuntime, {}, {}};
}

struct InstalledRuntime {
  std::string clientDll;
  std::string version;
};

// The first usable install: channels in order, per-machine before per-user.
std::optional<InstalledRuntime> findInstalledRuntime(const EvergreenSystem& system) {
  std::array<std::size_t, 4> channels = {0, 1, 2, 3};
  if (searchLeastStableFirst(system)) std::reverse(channels.begin(), channels.end());
  for (const std::size_t channel : channels) {
    const std::string key = "Software\\Microsoft\\EdgeUpdate\\ClientState\\" + std::string(channelIds[channel]);
    for (RegistryHive hive : machineThenUser) {
      // The value names the installed version folder, e.g. "...\EdgeWebView\Application\120.0.2210.91".
      const std::optional<std::string> folder =
          system.registryText(hive, RegistryView::wow64_32, key, "EBWebView");
      // A relative folder could only mean the current directory: never load from there.
      if (!folder || !isAbsolutePath(*folder)) continue;
      const std::string versionText(lastComponent(cleanPath(*folder)));
      const std::optional<RuntimeVersion> version = parseRuntimeVersion(versionText);
      if (!version || *version < oldestRuntime) continue;
      std::string clientDll = joinPath({*folder, clientDllInRuntime});
      // A failed update or an x86-only install leaves a key without a usable DLL.
      if (system.isFile(clientDll)) {
        return InstalledRuntime{std::move(clientDll), versionText + std::string(channelSuffixes[channel])};
      }
    }
  }
  return std::nullopt;
}

}  // namespace

RuntimeChoice chooseRuntime(std::string_view browserExecutableFolder, const EvergreenSystem& system) {
  std::string userDataFolder = overrideValue(system, "WEBVIEW2_USER_DATA_FOLDER", "UserDataFolder", false);
  std::string fixedFolder =
      overrideValue(system, "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "BrowserExecutableFolder", true);
  if (fixedFolder.empty()) fixedFolder = browserExecutableFolder;

  RuntimeChoice choice;
  if (!fixedFolder.empty()) {
    choice = chooseFixedVersionRuntime(fixedFolder, system);
  } else if (std::optional<InstalledRuntime> installed = findInstalledRuntime(system)) {
    choice.clientDll = std::move(installed->clientDll);
    choice.version = std::move(installed->version);
  } else {
    choice.status = runtimeNotFound;
  }
  if (choice.status == 0 && !userDataFolder.empty()) choice.userDataFolder = std::move(userDataFolder);
  return choice;
}

}  // namespace larkon
