/*
 * Checks which WebView2 runtime chooseRuntime picks, using a machine whose environment, registry
 * and files are in-memory containers. Tables of cases name the installs, variables and policies;
 * arrange loads them into a FakeMachine, choose wraps that in an EvergreenSystem and runs the
 * search, and the test compares the returned RuntimeChoice. A registration and its DLL are
 * separate facts, so a test can have a key without a file, or a fixed-version folder that no key
 * mentions. The elevated flag is copied when the system is built, so a test must set it before
 * calling choose.
 */
#include "window/webview2/evergreen_search.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace larkon {
namespace {

// EdgeUpdate client ids, written out here independently of the code under test.
constexpr std::string_view stable = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr std::string_view beta = "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
constexpr std::string_view dev = "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}";
constexpr std::string_view canary = "{65C35B14-6C1D-4122-AC46-7148CC9D6497}";

constexpr RegistryHive hklm = RegistryHive::localMachine;
constexpr RegistryHive hkcu = RegistryHive::currentUser;

// The versions rise as the channels get less stable, from 120 for Stable to 124 for Canary, and
// the user's Stable (121) is newer than the machine's (120). A search that simply took the highest
// version would therefore fail the order cases.
const std::string machineStable = "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91";
const std::string userStable = "C:\\Users\\lee\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\121.0.2277.83";
// Shares the beginning "Microsoft\Edge" with the Edge browser's own folder. The fixed-version test
// expects this one to be accepted and the browser's to be refused, so a check by bare prefix would
// fail there.
const std::string machineBeta = "C:\\Program Files (x86)\\Microsoft\\Edge Beta\\Application\\122.0.2365.16";
const std::string userDev = "C:\\Users\\lee\\AppData\\Local\\Microsoft\\Edge Dev\\Application\\123.0.2400.1";
const std::string userCanary = "C:\\Users\\lee\\AppData\\Local\\Microsoft\\Edge SxS\\Application\\124.0.2420.0";

// Joins by plain concatenation, so the folder must come without a trailing separator. One that
// ends in a backslash would yield two in a row, which is why the trailing-separator test writes
// its expected path out by hand.
std::string clientDllIn(const std::string& folder) {
  return folder + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

struct Install {
  RegistryHive hive;
  // A view, not a copy: it must refer to text that outlives the Install, as the constants above
  // do.
  std::string_view channel;
  std::string folder;
  // When false, the registry value is still written but no file is, which models a registration
  // whose runtime is gone.
  bool withDll;
};

Install machine(std::string_view channel, std::string folder) { return {hklm, channel, std::move(folder), true}; }
Install user(std::string_view channel, std::string folder) { return {hkcu, channel, std::move(folder), true}; }
// Works on its own copy, so it can wrap the result of machine or user inside a case table.
Install withoutDll(Install install) {
  install.withDll = false;
  return install;
}

struct Policy {
  RegistryHive hive;
  // The name of the subkey under the WebView2 policy key. It is not the value's name, which says
  // whom the policy is for.
  std::string setting;
  // The executable's file name, or "*" for a policy that addresses every program.
  std::string valueName;
  std::string data;
};

using RegistryPlace = std::tuple<RegistryHive, RegistryView, std::string, std::string>;

// A machine of environment variables, registry values and files. The program is
// C:\Apps\Larkon\LarkonHelper.exe.
struct FakeMachine {
  // A name that is missing here reads as an empty string, so the code under test can't tell an
  // unset variable from an empty one.
  std::map<std::string, std::string> environment;
  // Hive and view are part of the key, so the same registry path in the native and the 32-bit view
  // is two independent entries.
  std::map<RegistryPlace, std::string> registry;
  // Paths are compared character by character, letter case included, unlike on Windows. A file is
  // found only when the search spells its path exactly as it was inserted.
  std::set<std::string> files;
  bool elevated = false;
  // Mutable because system() is const while the isFile function it returns appends here.
  mutable std::vector<std::string> probed;  // every path isFile was asked about, in order

  // The view decides only where the registration goes; the DLL is added whichever view is given. A
  // native registration therefore leaves a usable file behind a key in the wrong place.
  void install(const Install& install, RegistryView view = RegistryView::wow64_32) {
    // A second install with the same hive, channel and view replaces the folder, but the DLL of
    // the first stays in files.
    registry[{install.hive, view, "Software\\Microsoft\\EdgeUpdate\\ClientState\\" + std::string(install.channel),
              "EBWebView"}] = install.folder;
    if (install.withDll) files.insert(clientDllIn(install.folder));
  }
  void setPolicy(const Policy& policy) {
    // Policies are stored in the native view, unlike the installs, which default to the 32-bit
    // one. A search that read both through the same view would miss one of them.
    registry[{policy.hive, RegistryView::native, "Software\\Policies\\Microsoft\\Edge\\WebView2\\" + policy.setting,
              policy.valueName}] = policy.data;
  }
  // The registry is a sorted map, so the order in which a case lists its installs or policies has
  // no effect unless two share a key; then the last one stands.
  void arrange(const std::vector<Install>& installs, const std::map<std::string, std::string>& variables,
               const std::vector<Policy>& policies) {
    for (const Install& each : installs) install(each);
    // Insert keeps a variable that is already set, whereas the registry writes around it
    // overwrite.
    environment.insert(variables.begin(), variables.end());
    for (const Policy& each : policies) setPolicy(each);
  }

  // The functions capture this, so the returned system must not outlive the FakeMachine. They see
  // later changes to the maps, but elevated is a copy taken now.
  EvergreenSystem system() const {
    return {[this](const std::string& name) {
              const auto found = environment.find(name);
              return found == environment.end() ? std::string() : found->second;
            },
            [this](RegistryHive hive, RegistryView view, const std::string& key,
                   const std::string& valueName) -> std::optional<std::string> {
              const auto found = registry.find({hive, view, key, valueName});
              // Absent and empty stay distinct here: a value that exists with no text comes back
              // as an empty string, not as nullopt. The cases with an empty install folder and
              // with an empty machine policy depend on this.
              if (found == registry.end()) return std::nullopt;
              return found->second;
            },
            [this](const std::string& path) {
              // Recorded before the lookup, so paths that turn out not to exist are kept too. The
              // fixed-version test needs those to check what was asked about.
              probed.push_back(path);
              return files.count(path) > 0;
            },
            "C:\\Apps\\Larkon",
            "LarkonHelper.exe",
            elevated};
  }

  // Builds a new system for each call, so a change to elevated between two calls takes effect.
  // Without an argument the caller passes no folder of its own.
  RuntimeChoice choose(std::string_view callerFolder = {}) const { return chooseRuntime(callerFolder, system()); }
};

// Checks a result that came from the registered installs. The folder is the one expected to win,
// written without a trailing separator because clientDllIn extends it.
void expectInstalledRuntime(const RuntimeChoice& choice, const std::string& folder) {
  if (folder.empty()) {
    EXPECT_EQ(choice.status, 0x80070002u);
    EXPECT_EQ(choice.clientDll, "");
    // With nothing found there is no runtime to describe, so the type is left unchecked.
    return;
  }
  EXPECT_EQ(choice.status, 0u);
  EXPECT_EQ(choice.clientDll, clientDllIn(folder));
  // These tests expect type 0 for a registered runtime and 1 for a fixed-version folder, so this
  // also shows that no folder override was taken.
  EXPECT_EQ(choice.runtimeType, 0);
}

struct SearchCase {
  const char* name;
  std::vector<Install> installs;
  std::string chosenFolder;  // empty: nothing found
};

TEST(EvergreenSearch, FirstUsableInstallWins) {
  // The channel is compared first and the hive only within a channel. With Beta for the machine
  // and Stable for the user, the user's Stable is expected; with Stable in both hives, the
  // machine's is. A candidate without its DLL, or with a relative or empty folder, is skipped and
  // the search goes on to the next.
  const SearchCase cases[] = {
      {"nothing installed", {}, ""},
      {"a per-user runtime", {user(stable, userStable)}, userStable},
      {"per-machine before per-user", {user(stable, userStable), machine(stable, machineStable)}, machineStable},
      {"the channel before the hive", {machine(beta, machineBeta), user(stable, userStable)}, userStable},
      {"Stable, then Beta, Dev and Canary",
       {user(canary, userCanary), user(dev, userDev), machine(beta, machineBeta), machine(stable, machineStable)},
       machineStable},
      {"Beta before Dev and Canary", {user(canary, userCanary), user(dev, userDev), machine(beta, machineBeta)},
       machineBeta},
      {"Dev before Canary", {user(canary, userCanary), user(dev, userDev)}, userDev},
      {"a key without its DLL is passed over for the user's install",
       {withoutDll(machine(stable, machineStable)), user(stable, userStable)}, userStable},
      {"a key without its DLL is passed over for the next channel",
       {withoutDll(machine(stable, machineStable)), machine(beta, machineBeta)}, machineBeta},
      {"only keys without DLLs", {withoutDll(machine(stable, machineStable)), withoutDll(user(dev, userDev))}, ""},
      {"a relative folder is never used", {machine(stable, "EdgeWebView\\120.0.2210.91")}, ""},
      {"an empty value is no install", {machine(stable, ""), user(beta, machineBeta)}, machineBeta},
  };
  // The installed runtimes' registration counts for an elevated program too, the user's included.
  for (const bool elevated : {false, true}) {
    for (const SearchCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (elevated ? ", elevated" : ""));
      // A new machine for each case, since installs and files would otherwise carry over and could
      // satisfy the next one.
      FakeMachine fake;
      fake.elevated = elevated;
      fake.arrange(c.installs, {}, {});
      const RuntimeChoice choice = fake.choose();
      expectInstalledRuntime(choice, c.chosenFolder);
      // No case here sets a user data folder, so the optional must hold no value at all.
      EXPECT_FALSE(choice.userDataFolder);
    }
  }
}

TEST(EvergreenSearch, TheVersionReportedIsTheFolderNameWithThePreviewChannelsName) {
  // Each case installs one runtime only, so the version can't come from another candidate. For
  // Stable it is the bare folder name; for the others a space and the channel's name follow, as in
  // "122.0.2365.16 beta".
  const struct {
    const char* name;
    Install install;
    const char* version;
  } cases[] = {
      {"the WebView2 Runtime", machine(stable, machineStable), "120.0.2210.91"},
      {"Beta", machine(beta, machineBeta), "122.0.2365.16 beta"},
      {"Dev", user(dev, userDev), "123.0.2400.1 dev"},
      {"Canary", user(canary, userCanary), "124.0.2420.0 canary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine fake;
    fake.install(c.install);
    EXPECT_EQ(fake.choose().version, c.version);
  }
  // A fixed-version runtime has none in its folder's name.
  FakeMachine fixed;
  // Only the file is added, without a registration, so this runtime can be reached through the
  // caller's argument alone. Its folder name would pass as a version, yet none is expected.
  fixed.files.insert(clientDllIn("D:\\Runtime\\120.0.2210.91"));
  EXPECT_EQ(fixed.choose("D:\\Runtime\\120.0.2210.91").version, "");
}

TEST(EvergreenSearch, VersionFromTheFolderNameAtLeast86_0_616_0) {
  struct VersionCase {
    const char* folderName;
    bool accepted;
  };
  const VersionCase cases[] = {
      {"86.0.616.0", true},         {"86.0.615.999", false},    {"85.999.9999.9999", false},
      {"86.1.0.0", true},           {"100.0.0.0", true},        {"0.0.0.0", false},
      {"120.0.2210.91", true},      {"120.0.2210", false},      {"120.0.2210.91.1", false},
      {"120.0..91", false},         {"120.0.2210.91a", false},  {"v120.0.2210.91", false},
      {"-120.0.2210.91", false},    {"+120.0.2210.91", false},  {"120.0.2210.4294967296", false},
      {"Application", false},       {"120.0.2210.", false},     {".120.0.2210", false},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.folderName);
    const std::string folder = std::string("C:\\Runtime\\") + c.folderName;
    FakeMachine fake;
    // A usable per-user install behind it shows that a rejected folder is passed over.
    fake.arrange({machine(stable, folder), user(stable, userStable)}, {}, {});
    // Rejected folders have their DLL as well, since machine() installs one. Only the name can be
    // the reason that the search moves on to userStable.
    expectInstalledRuntime(fake.choose(), c.accepted ? folder : userStable);
  }
}

TEST(EvergreenSearch, TheVersionIsTakenFromTheLastComponentEvenWithATrailingSeparator) {
  FakeMachine fake;
  // Through clientDllIn this adds the DLL under a path with a doubled backslash. The next line
  // adds the spelling with a single one, which is the path the result must have.
  fake.install(machine(stable, "C:\\Runtime\\120.0.2210.91\\"));
  fake.files.insert("C:\\Runtime\\120.0.2210.91\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  EXPECT_EQ(fake.choose().clientDll, "C:\\Runtime\\120.0.2210.91\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");

  FakeMachine parentIsAVersion;
  // The DLL exists below this folder, so the search finds nothing only because "Runtime", the last
  // component, is no version. The parent's name must not be used instead.
  parentIsAVersion.install(machine(stable, "C:\\120.0.2210.91\\Runtime"));
  EXPECT_EQ(parentIsAVersion.choose().status, 0x80070002u);
}

TEST(EvergreenSearch, EdgeUpdateIsReadInThe32BitView) {
  FakeMachine fake;
  // Both DLLs are in place after these two calls, so the failure that follows can only come from
  // the view the keys are in.
  fake.install(machine(stable, machineStable), RegistryView::native);
  fake.install(user(stable, userStable), RegistryView::native);
  EXPECT_EQ(fake.choose().status, 0x80070002u);

  // Adds just the registration, as the DLL is there already. The machine's install would win if it
  // were seen, so getting the user's shows that the native keys are still ignored.
  fake.install(user(stable, userStable), RegistryView::wow64_32);
  expectInstalledRuntime(fake.choose(), userStable);
}

struct OverrideCase {
  const char* name;
  std::map<std::string, std::string> environment;
  std::vector<Policy> policies;
};

// Two settings, each available as a variable and as a policy, can reverse the channel order.
// Precedence applies within one setting and not between them: the older variable at "0" doesn't
// cancel the newer policy at "1".
TEST(EvergreenSearch, ChannelPreferenceOneSearchesTheLeastStableFirst) {
  // Beta and Dev installed: Dev first shows the whole order reversed, not just Canary moved up.
  const OverrideCase reversing[] = {
      {"the older variable", {{"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "1"}}, {}},
      {"the newer variable", {{"WEBVIEW2_CHANNEL_SEARCH_KIND", "1"}}, {}},
      {"the older policy for this program", {}, {{hklm, "ReleaseChannelPreference", "LarkonHelper.exe", "1"}}},
      {"the newer policy for every program", {}, {{hkcu, "ChannelSearchKind", "*", "1"}}},
      {"the user's policy when the machine has none", {}, {{hkcu, "ReleaseChannelPreference", "LarkonHelper.exe", "1"}}},
      {"one setting is enough", {{"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "0"}}, {{hklm, "ChannelSearchKind", "*", "1"}}},
  };
  // In the precedence cases the source that must win says "0" and the one that must lose says "1",
  // so reading the wrong one would show as Dev instead of Beta. Together they give the order
  // variable, machine policy for this program, machine policy for "*", then the user's policies.
  const OverrideCase keeping[] = {
      {"no override", {}, {}},
      {"preference 0", {{"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "0"}, {"WEBVIEW2_CHANNEL_SEARCH_KIND", "0"}}, {}},
      {"other values", {{"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "2"}, {"WEBVIEW2_CHANNEL_SEARCH_KIND", "true"}}, {}},
      {"a policy for another program", {}, {{hklm, "ChannelSearchKind", "Other.exe", "1"}}},
      {"the variable wins over the policy", {{"WEBVIEW2_CHANNEL_SEARCH_KIND", "0"}}, {{hklm, "ChannelSearchKind", "*", "1"}}},
      {"the machine's policy before the user's",
       {}, {{hklm, "ReleaseChannelPreference", "LarkonHelper.exe", "0"}, {hkcu, "ReleaseChannelPreference", "LarkonHelper.exe", "1"}}},
      {"this program's value before the one for every program",
       {}, {{hklm, "ChannelSearchKind", "LarkonHelper.exe", "0"}, {hklm, "ChannelSearchKind", "*", "1"}}},
      {"the machine's policy for every program before the user's for this program",
       {}, {{hklm, "ChannelSearchKind", "*", "0"}, {hkcu, "ChannelSearchKind", "LarkonHelper.exe", "1"}}},
  };
  const auto chosenFolder = [](const OverrideCase& c) {
    // This trace ends when the lambda returns, so it covers only the status check inside. The
    // comparisons at the call sites add the case's name themselves.
    SCOPED_TRACE(c.name);
    FakeMachine fake;
    // Beta is the machine's and Dev the user's, with no other channel present, so the DLL returned
    // tells which order was used.
    fake.arrange({machine(beta, machineBeta), user(dev, userDev)}, c.environment, c.policies);
    const RuntimeChoice choice = fake.choose();
    EXPECT_EQ(choice.status, 0u);
    return choice.clientDll;
  };
  for (const OverrideCase& c : reversing) EXPECT_EQ(chosenFolder(c), clientDllIn(userDev)) << c.name;
  for (const OverrideCase& c : keeping) EXPECT_EQ(chosenFolder(c), clientDllIn(machineBeta)) << c.name;
}

struct FixedVersionCase {
  const char* name;
  std::map<std::string, std::string> environment;
  std::vector<Policy> policies;
  std::string callerFolder;
  // On failure two values are told apart: 0x80070032 for a folder of the Edge browser itself, and
  // 0x80070002 for one that can't be used for another reason.
  std::uint32_t status;
  std::string clientDll;  // with status 0
};

TEST(EvergreenSearch, FixedVersionFolderOverridesTheSearch) {
  // The last component is no four-part version, and the folder is still expected to work: the
  // version rule for registered installs doesn't apply to a fixed-version folder.
  const std::string absolute = "D:\\Runtimes\\WebView2.120";
  const std::string policyFolder = "D:\\Runtimes\\FromPolicy";
  const std::string callerFolder = "D:\\Runtimes\\FromCaller";
  const char* const variable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
  // These folders get a DLL in each case, so a refusal of "C:runtime" or of the Edge version
  // folder comes from the path rules and not from a missing file. D:\Empty is left out on purpose,
  // to fail for want of one.
  const std::string present[] = {absolute,
                                 policyFolder,
                                 callerFolder,
                                 "C:\\Apps\\Larkon\\runtime",
                                 "C:\\Apps\\Shared\\WebView2",
                                 "\\\\files\\share\\WebView2",
                                 // where a reading against a current directory would find one
                                 "C:runtime",
                                 "C:\\Apps\\Larkon\\Runtimes\\WebView2",
                                 "C:\\Program Files (x86)\\Microsoft\\Edge Beta\\Application\\122.0.2365.16",
                                 "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\120.0.2210.91"};
  // The variable comes before the policy, and the policy before the caller's folder. A relative
  // folder is resolved against the program's own: "..\Shared\WebView2" from C:\Apps\Larkon drops
  // "Larkon" and gives C:\Apps\Shared\WebView2. A path that names a drive without a root, or a
  // root without a drive, is refused wherever it came from.
  const FixedVersionCase cases[] = {
      {"absolute", {{variable, absolute}}, {}, "", 0, clientDllIn(absolute)},
      {"relative to the executable's folder", {{variable, "runtime"}}, {}, "", 0,
       clientDllIn("C:\\Apps\\Larkon\\runtime")},
      {"relative, going up", {{variable, "..\\Shared\\WebView2"}}, {}, "", 0,
       clientDllIn("C:\\Apps\\Shared\\WebView2")},
      {"UNC", {{variable, "\\\\files\\share\\WebView2"}}, {}, "", 0, clientDllIn("\\\\files\\share\\WebView2")},
      {"the machine's policy for this program", {}, {{hklm, "BrowserExecutableFolder", "LarkonHelper.exe", policyFolder}},
       "", 0, clientDllIn(policyFolder)},
      {"the user's policy for every program", {}, {{hkcu, "BrowserExecutableFolder", "*", policyFolder}}, "", 0,
       clientDllIn(policyFolder)},
      {"the variable wins over the policy", {{variable, absolute}},
       {{hklm, "BrowserExecutableFolder", "LarkonHelper.exe", policyFolder}}, "", 0, clientDllIn(absolute)},
      {"the caller's folder", {}, {}, callerFolder, 0, clientDllIn(callerFolder)},
      {"the variable replaces the caller's folder", {{variable, absolute}}, {}, callerFolder, 0, clientDllIn(absolute)},
      {"the policy replaces the caller's folder", {}, {{hkcu, "BrowserExecutableFolder", "*", policyFolder}},
       callerFolder, 0, clientDllIn(policyFolder)},
      {"an Edge browser folder", {{variable, "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\120.0.2210.91"}},
       {}, "", 0x80070032, ""},
      {"an Edge browser folder in other letter case",
       {{variable, "c:\\program files (x86)\\microsoft\\EDGE\\application\\120.0.2210.91"}}, {}, "", 0x80070032, ""},
      {"the Edge Application folder itself", {{variable, "C:\\Program Files (x86)\\Microsoft\\Edge\\Application"}}, {},
       "", 0x80070032, ""},
      {"an Edge browser folder from the caller", {}, {},
       "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\120.0.2210.91", 0x80070032, ""},
      {"an Edge Beta folder is a usable runtime",
       {{variable, "C:\\Program Files (x86)\\Microsoft\\Edge Beta\\Application\\122.0.2365.16"}}, {}, "", 0,
       clientDllIn("C:\\Program Files (x86)\\Microsoft\\Edge Beta\\Application\\122.0.2365.16")},
      {"a folder without the DLL, though an Evergreen runtime is installed", {{variable, "D:\\Empty"}}, {}, "",
       0x80070002, ""},
      {"drive-relative", {{variable, "C:runtime"}}, {}, "", 0x80070002, ""},
      {"a drive alone", {{variable, "D:"}}, {}, "", 0x80070002, ""},
      {"rooted on the current drive", {{variable, "\\Runtimes\\WebView2"}}, {}, "", 0x80070002, ""},
      {"rooted, with forward slashes", {{variable, "/Runtimes/WebView2"}}, {}, "", 0x80070002, ""},
      {"drive-relative from the policy", {}, {{hklm, "BrowserExecutableFolder", "LarkonHelper.exe", "C:runtime"}},
       "", 0x80070002, ""},
      {"drive-relative from the caller", {}, {}, "C:runtime", 0x80070002, ""},
  };
  for (const FixedVersionCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine fake;
    // A usable Evergreen runtime is registered in each case. The cases that expect an error thus
    // show that a folder which was given but can't be used ends the search instead of falling back
    // to it.
    fake.arrange({machine(stable, machineStable)}, c.environment, c.policies);
    for (const std::string& folder : present) fake.files.insert(clientDllIn(folder));
    const RuntimeChoice choice = fake.choose(c.callerFolder);
    EXPECT_EQ(choice.status, c.status);
    EXPECT_EQ(choice.clientDll, c.clientDll);
    if (c.status == 0) {
      EXPECT_EQ(choice.runtimeType, 1);
    }
    // Only paths from a drive's root or a share: nothing that depends on a current directory.
    for (const std::string& path : fake.probed) {
      // A first ":\" at index 1 means a single drive letter before it, as in "D:\Runtime";
      // "C:runtime" has no such text and fails. The rfind with position 0 tests only the start of
      // the path, for the two backslashes of a share.
      EXPECT_TRUE(path.find(":\\") == 1 || path.rfind("\\\\", 0) == 0) << path;
    }
  }
}

TEST(EvergreenSearch, BrowserFolderPolicyForAnotherProgramIsIgnored) {
  FakeMachine fake;
  fake.arrange({user(stable, userStable)}, {}, {{hklm, "BrowserExecutableFolder", "Other.exe", "D:\\Runtime"}});
  // Gives the other program's folder a DLL, so that obeying the policy by mistake would succeed
  // and be noticed.
  fake.files.insert(clientDllIn("D:\\Runtime"));
  expectInstalledRuntime(fake.choose(), userStable);
}

struct UserDataCase {
  const char* name;
  std::map<std::string, std::string> environment;
  std::vector<Policy> policies;
  // nullopt means that no override applies, which is not the same as an override with empty text.
  std::optional<std::string> userDataFolder;
};

TEST(EvergreenSearch, UserDataFolderOverride) {
  const char* const variable = "WEBVIEW2_USER_DATA_FOLDER";
  // Two rules differ from those of the browser folder: a policy under "*" is not taken, in either
  // hive, and a relative value is returned unchanged, so "data" stays "data" and is not joined to
  // the program's folder.
  const UserDataCase cases[] = {
      {"none: the caller's folder stays", {}, {}, std::nullopt},
      {"the variable", {{variable, "D:\\Data\\FromVariable"}}, {}, "D:\\Data\\FromVariable"},
      {"the machine's policy", {}, {{hklm, "UserDataFolder", "LarkonHelper.exe", "D:\\Data\\Machine"}}, "D:\\Data\\Machine"},
      {"the user's policy", {}, {{hkcu, "UserDataFolder", "LarkonHelper.exe", "D:\\Data\\User"}}, "D:\\Data\\User"},
      {"the machine's policy before the user's",
       {}, {{hkcu, "UserDataFolder", "LarkonHelper.exe", "D:\\Data\\User"}, {hklm, "UserDataFolder", "LarkonHelper.exe", "D:\\Data\\Machine"}},
       "D:\\Data\\Machine"},
      {"the variable wins over the policy", {{variable, "D:\\Data\\FromVariable"}},
       {{hklm, "UserDataFolder", "LarkonHelper.exe", "D:\\Data\\Machine"}}, "D:\\Data\\FromVariable"},
      {"no policy for every program", {}, {{hklm, "UserDataFolder", "*", "D:\\Data\\Any"}, {hkcu, "UserDataFolder", "*", "D:\\Data\\Any"}},
       std::nullopt},
      {"a policy for another program", {}, {{hklm, "UserDataFolder", "Other.exe", "D:\\Data\\Other"}}, std::nullopt},
      {"passed as given, relative too", {{variable, "data"}}, {}, "data"},
  };
  for (const UserDataCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine fake;
    fake.arrange({user(stable, userStable)}, c.environment, c.policies);
    const RuntimeChoice choice = fake.choose();
    // Moving the user data must not affect which runtime is picked.
    expectInstalledRuntime(choice, userStable);
    // Compares the optionals themselves, so a case that expects nullopt also fails on an empty
    // string.
    EXPECT_EQ(choice.userDataFolder, c.userDataFolder);
  }
}

TEST(EvergreenSearch, UserDataFolderOverrideAppliesToAFixedVersionRuntimeToo) {
  FakeMachine fake;
  // No runtime is registered, so a result with status 0 can only come from the folder in the
  // variable.
  fake.arrange({}, {{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "D:\\Runtime"}, {"WEBVIEW2_USER_DATA_FOLDER", "D:\\Data"}},
               {});
  fake.files.insert(clientDllIn("D:\\Runtime"));
  const RuntimeChoice choice = fake.choose();
  EXPECT_EQ(choice.status, 0u);
  EXPECT_EQ(choice.runtimeType, 1);
  // An optional without a value is unequal to this text, so the check also fails when the override
  // is lost.
  EXPECT_EQ(choice.userDataFolder, "D:\\Data");
}

// A process of the same user without elevation can set the user's variables (HKCU\Environment)
// and policies: an elevated program takes neither, only the machine's policies and what the
// caller passes, so that nobody can have it load a runtime or keep its data elsewhere.
TEST(EvergreenSearch, AnElevatedProgramTakesOnlyTheMachinesPoliciesAndTheCallersArguments) {
  struct Outcome {
    std::string clientDll;
    std::optional<std::string> userDataFolder;
  };
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    std::vector<Policy> policies;
    std::string callerFolder;
    // The same machine is searched twice, and only the elevated flag differs between the two runs.
    Outcome notElevated, elevated;
  };
  // Serves both as a runtime folder and as a user data folder, depending on which setting a case
  // puts it in.
  const std::string planted = "C:\\Users\\lee\\Planted";
  const std::string fromMachine = "D:\\Runtimes\\FromMachine";
  const std::string fromCaller = "D:\\Runtimes\\FromCaller";
  // What the search gives when no override is taken: Beta, because it comes before the user's Dev.
  const Outcome search = {clientDllIn(machineBeta), std::nullopt};
  const Outcome leastStableFirst = {clientDllIn(userDev), std::nullopt};
  const Outcome plantedRuntime = {clientDllIn(planted), std::nullopt};
  const Outcome callersRuntime = {clientDllIn(fromCaller), std::nullopt};
  const Outcome plantedData = {clientDllIn(machineBeta), planted};
  // Where a source is the user's, the elevated outcome equals the one without that source: the
  // plain search, or the caller's folder if one was passed. Sources of the machine give the same
  // outcome twice. The last case shows that an empty machine value counts as unset, so without
  // elevation the user's "1" behind it takes effect.
  const Case cases[] = {
      {"the browser folder variable", {{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", planted}}, {}, "", plantedRuntime,
       search},
      {"the user's browser folder policy", {}, {{hkcu, "BrowserExecutableFolder", "*", planted}}, "",
       plantedRuntime, search},
      {"the machine's browser folder policy", {}, {{hklm, "BrowserExecutableFolder", "LarkonHelper.exe", fromMachine}},
       "", {clientDllIn(fromMachine), std::nullopt}, {clientDllIn(fromMachine), std::nullopt}},
      {"the caller's folder", {}, {}, fromCaller, callersRuntime, callersRuntime},
      {"the variable in place of the caller's folder", {{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", planted}}, {},
       fromCaller, plantedRuntime, callersRuntime},
      {"the user's policy in place of the caller's folder", {},
       {{hkcu, "BrowserExecutableFolder", "LarkonHelper.exe", planted}}, fromCaller, plantedRuntime,
       callersRuntime},
      {"the user data folder variable", {{"WEBVIEW2_USER_DATA_FOLDER", planted}}, {}, "", plantedData, search},
      {"the user's user data folder policy", {}, {{hkcu, "UserDataFolder", "LarkonHelper.exe", planted}}, "",
       plantedData, search},
      {"the machine's user data folder policy", {}, {{hklm, "UserDataFolder", "LarkonHelper.exe", fromMachine}}, "",
       {clientDllIn(machineBeta), fromMachine}, {clientDllIn(machineBeta), fromMachine}},
      {"the older channel variable", {{"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "1"}}, {}, "", leastStableFirst,
       search},
      {"the newer channel variable", {{"WEBVIEW2_CHANNEL_SEARCH_KIND", "1"}}, {}, "", leastStableFirst, search},
      {"the user's channel policy", {}, {{hkcu, "ChannelSearchKind", "*", "1"}}, "", leastStableFirst, search},
      {"the machine's channel policy", {}, {{hklm, "ReleaseChannelPreference", "*", "1"}}, "", leastStableFirst,
       leastStableFirst},
      // Not even as a fallback behind an empty value of the machine's.
      {"the user's policy behind the machine's empty one", {},
       {{hklm, "ChannelSearchKind", "*", ""}, {hkcu, "ChannelSearchKind", "LarkonHelper.exe", "1"}}, "",
       leastStableFirst, search},
  };
  for (const Case& c : cases) {
    for (const bool elevated : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (elevated ? ", elevated" : ", not elevated"));
      FakeMachine fake;
      fake.elevated = elevated;
      fake.arrange({machine(beta, machineBeta), user(dev, userDev)}, c.environment, c.policies);
      // The three folders have a DLL in each case, so one that was taken when it should not be
      // would load successfully and show up as a wrong clientDll.
      for (const std::string& folder : {planted, fromMachine, fromCaller}) fake.files.insert(clientDllIn(folder));
      const RuntimeChoice choice = fake.choose(c.callerFolder);
      const Outcome& expected = elevated ? c.elevated : c.notElevated;
      // Success is expected in both runs: an ignored override must leave the normal search
      // working, not turn into an error.
      EXPECT_EQ(choice.status, 0u);
      EXPECT_EQ(choice.clientDll, expected.clientDll);
      EXPECT_EQ(choice.userDataFolder, expected.userDataFolder);
    }
  }
}

}  // namespace
}  // namespace larkon
