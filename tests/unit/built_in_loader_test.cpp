// The built-in loader on the real registry, files and DLL loading, with stand-in runtimes
// (tests/unit/fake_embedded_browser.cpp) registered the way EdgeUpdate registers WebView2.
#include "window/webview2/built_in_loader.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "base/wide.h"
#include "base/win/elevation.h"
#include "base/win/executable_path.h"
#include "base/win/file_system.h"
#include "tests/unit/fake_embedded_browser.h"

namespace larkon {
namespace {

// Subkey names under ClientState that install appends to the registry path. Tests install stable
// for the ordinary search and add canary where a channel setting should turn the order round.
constexpr wchar_t stable[] = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t canary[] = L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}";

// A Win32 error code as an HRESULT: 0x8007 in the upper half marks the Win32 facility, the lower
// half is the code. So 0x80070002 is error 2, file not found, and 0x8007007F is error 127,
// procedure not found.
constexpr HRESULT fileNotFound = static_cast<HRESULT>(0x80070002);
constexpr HRESULT procedureNotFound = static_cast<HRESULT>(0x8007007F);

// SetUp removes these variables for every test, so that a value set on the machine cannot steer
// the loader. A test that needs one sets it again with its own ScopedVariable.
constexpr const wchar_t* loaderVariables[] = {
    L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"WEBVIEW2_USER_DATA_FOLDER", L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE",
    L"WEBVIEW2_CHANNEL_SEARCH_KIND"};

// Wine reuses process ids quickly: the tick count keeps successive runs apart.
std::wstring uniqueName(std::wstring_view stem) {
  // Gives stem, process id and tick count, for example "larkon-runtimes-4711-98765432". Two calls
  // with the same stem within one tick give the same name.
  return std::wstring(stem) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(GetTickCount64());
}

// Creates the key with any missing parents, or opens it when it exists, and sets one value. The
// size is in bytes, and a view of 0 leaves the choice of registry view to the system. A failed
// ASSERT_EQ returns from this helper only: the calling test is marked failed but runs on.
void writeRegistryValue(HKEY hive, const std::wstring& key, REGSAM view, const wchar_t* name, const void* data,
                        DWORD size, DWORD type) {
  HKEY opened = nullptr;
  ASSERT_EQ(RegCreateKeyExW(hive, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &opened, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(opened, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(opened);
}

void writeRegistryText(HKEY hive, const std::wstring& key, REGSAM view, const wchar_t* name, const std::wstring& text) {
  // REG_SZ data counts its terminating null, in bytes: the text "1" is (1 + 1) * 2 = 4 bytes.
  writeRegistryValue(hive, key, view, name, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)),
                     REG_SZ);
}

// Counts every call the loader might make on it; the loader itself must make none.
class CountingHandler : public webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
 public:
  // Clears the output even though it refuses, as COM requires, so a caller cannot go on with an
  // uninitialised pointer.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    ++calls;
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Returns the running total of calls, not a reference count. Release never deletes, because the
  // tests keep their handlers on the stack.
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++calls); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(++calls); }
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT, webview2::ICoreWebView2Environment*) override {
    ++calls;
    return S_OK;
  }

  // Shared by all four methods, so a single comparison with 0 shows that neither a reference was
  // taken nor a result delivered.
  int calls = 0;
};

// Sets an environment variable of this process for the object's lifetime; a null value removes it.
// The destructor puts back what the constructor found, so objects for the same variable must end
// in reverse order of creation. Only the pointer to the name is kept: the name must outlive the
// object.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t previous[4096];
    const DWORD length = GetEnvironmentVariableW(name, previous, 4096);
    // For an unset variable the length is 0 and previous_ stays empty; the destructor then passes
    // null, which removes the variable again.
    if (length > 0 && length < 4096) previous_ = std::wstring(previous, length);
    SetEnvironmentVariableW(name, value);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() { SetEnvironmentVariableW(name_, previous_ ? previous_->c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> previous_;
};

// The value createAs puts into the system description, so that a test can cover both outcomes
// however its own process runs.
enum class Elevation { notElevated, elevated };

class BuiltInLoader : public testing::Test {
 protected:
  void SetUp() override {
    // HKLM and HKCU point at private keys for this process only, so the test neither sees nor
    // disturbs a runtime that another test registers at the same time.
    privateRoot_ = L"Software\\" + uniqueName(L"LarkonBuiltInLoaderTest");
    // Both private keys lie under the real HKEY_CURRENT_USER, the one standing in for the
    // machine's hive too. They have to be opened before the overrides below: afterwards the same
    // path would be looked up inside the private user key.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (privateRoot_ + L"\\machine").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &machineRoot_, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (privateRoot_ + L"\\user").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &userRoot_, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, machineRoot_), ERROR_SUCCESS);
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, userRoot_), ERROR_SUCCESS);

    // Held by pointer because ScopedVariable can be neither copied nor moved, which a vector needs
    // of its elements when it grows.
    for (const wchar_t* name : loaderVariables) variables_.emplace_back(std::make_unique<ScopedVariable>(name, nullptr));

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its result with a backslash, so the name is appended without a separator.
    runtimes_ = temp + uniqueName(L"larkon-runtimes");
    ASSERT_TRUE(createFolderWithParents(fileSystemPath(narrow(runtimes_))));
  }

  void TearDown() override {
    // The loader keeps a runtime loaded for the life of the process, once per call; unload the
    // stand-ins so that their folders can go.
    for (const std::wstring& dll : runtimeDlls_) {
      // GetModuleHandleW adds no reference, so each FreeLibrary gives back one that the loader
      // took, and the loop ends once the module is gone. The limit of 16 is enough for the longest
      // test here, the one with eight cases run twice: 16 loader calls in all, 10 of them expected
      // to reach the same DLL.
      for (int call = 0; call < 16; ++call) {
        const HMODULE module = GetModuleHandleW(dll.c_str());
        if (!module) break;
        FreeLibrary(module);
      }
    }
    // Null restores the predefined keys. This has to precede RegDeleteTreeW: privateRoot_ is a
    // path under the real HKEY_CURRENT_USER and would not be found through the override.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    // Null when SetUp stopped at a failed assertion; googletest runs TearDown even then.
    if (machineRoot_) RegCloseKey(machineRoot_);
    if (userRoot_) RegCloseKey(userRoot_);
    RegDeleteTreeW(HKEY_CURRENT_USER, privateRoot_.c_str());
    WindowsFileSystem fileSystem;
    for (const std::wstring& folder : {runtimes_, fixedInExecutableFolder_}) {
      // Empty for fixedInExecutableFolder_ in every test but the one that fills it, and for
      // runtimes_ when SetUp ended early.
      if (!folder.empty()) deleteTree(fileSystem, fileSystemPath(narrow(folder)));
    }
    variables_.clear();
  }

  // A runtime folder holding EBWebView\x64\EmbeddedBrowserWebView.dll, a copy of the stand-in;
  // the DLL's path.
  std::wstring makeRuntimeFolder(const std::wstring& folder, const wchar_t* standIn = L"fake_embedded_browser.dll") {
    const std::wstring dllFolder = folder + L"\\EBWebView\\x64";
    EXPECT_TRUE(createFolderWithParents(fileSystemPath(narrow(dllFolder))));
    const std::wstring dll = dllFolder + L"\\EmbeddedBrowserWebView.dll";
    // TRUE makes the copy fail when the DLL is already there, so within a test each folder can be
    // filled only once. For install this means a version may be used once per hive.
    EXPECT_TRUE(CopyFileW((executableFolder() + L"\\" + standIn).c_str(), dll.c_str(), TRUE)) << GetLastError();
    // Recorded for TearDown, which has to unload the copy before it can delete the folder.
    runtimeDlls_.push_back(dll);
    return dll;
  }

  // An Evergreen install as EdgeUpdate registers it: the version folder in ClientState\{channel}
  // (32-bit view); the DLL's path.
  std::wstring install(HKEY hive, const wchar_t* channel, const wchar_t* version,
                       const wchar_t* standIn = L"fake_embedded_browser.dll") {
    // The hive is part of the path, so the same version installed for the machine and for the user
    // still gives two DLLs that callsOf can tell apart.
    const std::wstring folder = runtimes_ + (hive == HKEY_LOCAL_MACHINE ? L"\\machine\\" : L"\\user\\") + version;
    const std::wstring dll = makeRuntimeFolder(folder, standIn);
    // A second install for the same hive and channel overwrites this value, while the earlier
    // folder stays on disk.
    writeRegistryText(hive, std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + channel,
                      KEY_WOW64_32KEY, L"EBWebView", folder);
    return dll;
  }

  // Calls through the same entry point the program gets from builtInLoader, with the elevation the
  // process really has. Tests that rely on the user's variables or policies use createAs instead,
  // since an elevated process ignores those.
  static HRESULT create(CountingHandler& handler, const wchar_t* userDataFolder = L"C:\\profile",
                        webview2::ICoreWebView2EnvironmentOptions* options = nullptr,
                        const wchar_t* browserExecutableFolder = nullptr) {
    return builtInLoader().entryPoint(browserExecutableFolder, userDataFolder, options, &handler);
  }

  // The same on the live machine as an elevated program sees it, or as one without elevation
  // (under Wine every process is elevated).
  static HRESULT createAs(Elevation elevation, CountingHandler& handler) {
    EvergreenSystem machine = liveEvergreenSystem();
    // Only this flag is replaced; the rest of the description stays as liveEvergreenSystem gives
    // it.
    machine.elevated = elevation == Elevation::elevated;
    return createEnvironmentOn(machine, nullptr, L"C:\\profile", nullptr, &handler);
  }

  // Gives 0 both for a DLL that is not loaded and for one loaded but not called, so a count can be
  // taken before the first call. Where the difference matters, the tests compare callsOf with
  // null.
  static int callCount(const std::wstring& dll) {
    const FakeRuntimeCalls* calls = callsOf(dll);
    return calls ? calls->count : 0;
  }

  // What the stand-in loaded from `dll` recorded; null when the loader did not load it.
  static const FakeRuntimeCalls* callsOf(const std::wstring& dll) {
    const HMODULE module = GetModuleHandleW(dll.c_str());
    if (!module) return nullptr;
    // The step through void* avoids compiler warnings about casting between unrelated function
    // pointer types.
    const auto calls = reinterpret_cast<FakeRuntimeCallsFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, fakeRuntimeCallsName)));
    return calls ? calls() : nullptr;
  }

  std::wstring privateRoot_;
  HKEY machineRoot_ = nullptr;
  HKEY userRoot_ = nullptr;
  // One entry per name in loaderVariables; clearing the vector restores the values found by SetUp.
  std::vector<std::unique_ptr<ScopedVariable>> variables_;
  std::wstring runtimes_;
  std::wstring fixedInExecutableFolder_;
  std::vector<std::wstring> runtimeDlls_;
};

TEST_F(BuiltInLoader, NoRuntimeReturnsFileNotFoundWithoutTouchingTheHandlerAndTheNextCallLooksAgain) {
  CountingHandler handler;
  EXPECT_EQ(create(handler), fileNotFound);
  EXPECT_EQ(handler.calls, 0);

  // Installed meanwhile (or moved by an update): the registry is read on every call.
  const std::wstring dll = install(HKEY_CURRENT_USER, stable, L"120.0.2210.91");
  EXPECT_EQ(create(handler), fakeRuntimeStatus);
  ASSERT_NE(callsOf(dll), nullptr);
  EXPECT_EQ(callsOf(dll)->count, 1);
}

TEST_F(BuiltInLoader, TheVersionFunctionReportsTheRuntimeInstalledNow) {
  const webview2::BrowserVersionFunction version = builtInLoader().versionFunction;
  ASSERT_NE(version, nullptr);
  const auto reported = [&]() -> std::pair<HRESULT, std::wstring> {
    // Starts as a non-null value that is no valid pointer: the "<null>" expected below can only
    // come out if the function clears the output on failure as well.
    LPWSTR text = reinterpret_cast<LPWSTR>(1);
    const HRESULT status = version(nullptr, &text);
    std::wstring copy = text ? text : L"<null>";
    // The caller owns the returned text; CoTaskMemFree accepts the null of the failed call.
    CoTaskMemFree(text);
    return {status, copy};
  };
  EXPECT_EQ(reported(), std::pair(fileNotFound, std::wstring(L"<null>")));
  install(HKEY_CURRENT_USER, stable, L"120.0.2210.91");
  EXPECT_EQ(reported(), std::pair(S_OK, std::wstring(L"120.0.2210.91")));
  install(HKEY_CURRENT_USER, stable, L"121.0.2277.83");  // an update registers its new folder
  EXPECT_EQ(reported(), std::pair(S_OK, std::wstring(L"121.0.2277.83")));
  EXPECT_EQ(version(nullptr, nullptr), E_POINTER);
}

TEST_F(BuiltInLoader, CallsTheInstalledRuntimeOnceWithTheCallersArguments) {
  const std::wstring dll = install(HKEY_CURRENT_USER, stable, L"120.0.2210.91");
  CountingHandler handler;
  // Only its address counts: it is compared below to show that the options pointer arrives
  // unchanged.
  int optionsObject = 0;  // never touched by the loader or the stand-in
  auto* const options = reinterpret_cast<webview2::ICoreWebView2EnvironmentOptions*>(&optionsObject);

  EXPECT_EQ(create(handler, L"C:\\profile\\Larkon", options), fakeRuntimeStatus);
  const FakeRuntimeCalls* calls = callsOf(dll);
  ASSERT_NE(calls, nullptr);
  EXPECT_EQ(calls->count, 1);
  EXPECT_TRUE(calls->checkRunningInstance);
  // 0 for an installed runtime; the test with a fixed version folder expects 1.
  EXPECT_EQ(calls->runtimeType, 0);
  EXPECT_TRUE(calls->userDataFolderGiven);
  EXPECT_STREQ(calls->userDataFolder, L"C:\\profile\\Larkon");
  EXPECT_EQ(calls->environmentOptions, static_cast<const void*>(&optionsObject));
  EXPECT_EQ(calls->handler, static_cast<const void*>(&handler));
  EXPECT_EQ(handler.calls, 0);

  // No user data folder stays none: the runtime picks its default.
  EXPECT_EQ(create(handler, nullptr), fakeRuntimeStatus);
  EXPECT_EQ(calls->count, 2);
  EXPECT_FALSE(calls->userDataFolderGiven);
}

TEST_F(BuiltInLoader, PerMachineInstallBeforePerUser) {
  // The user's runtime is the newer one, 121 against 120, and is still passed over: the hive
  // decides, not the version.
  const std::wstring user = install(HKEY_CURRENT_USER, stable, L"121.0.2277.83");
  const std::wstring machine = install(HKEY_LOCAL_MACHINE, stable, L"120.0.2210.91");
  CountingHandler handler;
  EXPECT_EQ(create(handler), fakeRuntimeStatus);
  ASSERT_NE(callsOf(machine), nullptr);
  EXPECT_EQ(callsOf(machine)->count, 1);
  // Null means that the DLL was not even loaded, which is stronger than a count of 0.
  EXPECT_EQ(callsOf(user), nullptr);
}

TEST_F(BuiltInLoader, ChannelPolicyAsADwordReversesTheOrder) {
  // Stable has the favoured hive as well as the favoured channel. That canary wins from the user's
  // hive shows that the channel order is applied before the hive order.
  const std::wstring stableDll = install(HKEY_LOCAL_MACHINE, stable, L"120.0.2210.91");
  const std::wstring canaryDll = install(HKEY_CURRENT_USER, canary, L"124.0.2420.0");
  const DWORD one = 1;
  // Written to the machine's hive, so the policy counts whether or not the test process is
  // elevated. The value is named "*" instead of after the program's file.
  writeRegistryValue(HKEY_LOCAL_MACHINE, L"Software\\Policies\\Microsoft\\Edge\\WebView2\\ChannelSearchKind", 0,
                     L"*", &one, sizeof one, REG_DWORD);
  CountingHandler handler;
  EXPECT_EQ(create(handler), fakeRuntimeStatus);
  ASSERT_NE(callsOf(canaryDll), nullptr);
  EXPECT_EQ(callsOf(canaryDll)->count, 1);
  EXPECT_EQ(callsOf(stableDll), nullptr);
}

TEST_F(BuiltInLoader, FixedVersionFolderRelativeToTheExecutable) {
  install(HKEY_LOCAL_MACHINE, stable, L"120.0.2210.91");  // not used: the override wins
  const std::wstring name = uniqueName(L"larkon-fixed-runtime");
  // Set before the folder is made, so that TearDown removes it even if a later step fails. It lies
  // outside runtimes_ and would otherwise be left beside the test program.
  fixedInExecutableFolder_ = executableFolder() + L"\\" + name;
  const std::wstring dll = makeRuntimeFolder(fixedInExecutableFolder_);
  // The variable holds the bare folder name, without a path, so the runtime is found only if the
  // loader resolves it against the executable's folder.
  const ScopedVariable folder(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", name.c_str());

  CountingHandler handler;
  EXPECT_EQ(createAs(Elevation::notElevated, handler), fakeRuntimeStatus);
  ASSERT_NE(callsOf(dll), nullptr);
  EXPECT_EQ(callsOf(dll)->count, 1);
  EXPECT_EQ(callsOf(dll)->runtimeType, 1);
}

TEST_F(BuiltInLoader, RuntimeWithoutTheEntryPointGivesProcedureNotFound) {
  install(HKEY_CURRENT_USER, stable, L"120.0.2210.91", L"fake_embedded_browser_without_entry.dll");
  CountingHandler handler;
  // The runtime is registered and its DLL exists, so the search succeeds; the failure comes from
  // looking up the entry point, hence a different code from the one for no runtime.
  EXPECT_EQ(create(handler), procedureNotFound);
  EXPECT_EQ(handler.calls, 0);
}

TEST_F(BuiltInLoader, UserDataFolderFromTheVariableThenFromThePolicy) {
  const std::wstring dll = install(HKEY_CURRENT_USER, stable, L"120.0.2210.91");
  // Policy values are named after the program's file name, here "windows_unit_tests.exe".
  writeRegistryText(HKEY_CURRENT_USER, L"Software\\Policies\\Microsoft\\Edge\\WebView2\\UserDataFolder", 0,
                    executableFileName().c_str(), L"D:\\FromPolicy");
  CountingHandler handler;
  {
    // The block ends the variable's life before the second call, which then finds only the policy.
    // Both override the C:\profile that createAs passes.
    const ScopedVariable folder(L"WEBVIEW2_USER_DATA_FOLDER", L"D:\\FromVariable");
    EXPECT_EQ(createAs(Elevation::notElevated, handler), fakeRuntimeStatus);
    ASSERT_NE(callsOf(dll), nullptr);
    EXPECT_STREQ(callsOf(dll)->userDataFolder, L"D:\\FromVariable");
  }
  EXPECT_EQ(createAs(Elevation::notElevated, handler), fakeRuntimeStatus);
  EXPECT_STREQ(callsOf(dll)->userDataFolder, L"D:\\FromPolicy");
}

// A process of the same user without elevation can set the user's variables and policies: an
// elevated program takes neither (the machine's policies still count), on the real registry and
// environment.
TEST_F(BuiltInLoader, AnElevatedProgramTakesNoVariableAndNoPolicyOfTheUsers) {
  const std::wstring installed = install(HKEY_CURRENT_USER, stable, L"120.0.2210.91");
  const std::wstring canaryDll = install(HKEY_CURRENT_USER, canary, L"124.0.2420.0");
  const std::wstring plantedFolder = runtimes_ + L"\\planted";
  const std::wstring planted = makeRuntimeFolder(plantedFolder);
  const std::wstring machineFolder = runtimes_ + L"\\machine-policy";
  const std::wstring fromMachine = makeRuntimeFolder(machineFolder);
  // Holds a reference to the path, so the strings declared above must outlive the table of cases.
  struct Outcome {
    const std::wstring& dll;
    const wchar_t* userDataFolder;
  };
  // Each case sets either a variable or a policy and leaves the other's fields null. The two
  // outcomes differ for the user's settings and agree for the machine's.
  struct Case {
    const char* name;
    const wchar_t* variable;  // set to value, or none
    HKEY policyHive;          // or a policy of this program's
    const wchar_t* policy;
    std::wstring value;
    Outcome notElevated, elevated;
  };
  const Outcome plantedRuntime{planted, L"C:\\profile"};
  // What the loader does when it ignores the setting: the installed stable runtime with the
  // caller's own folder.
  const Outcome search{installed, L"C:\\profile"};
  const Case cases[] = {
      {"the browser folder variable", L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr, nullptr, plantedFolder,
       plantedRuntime, search},
      {"the user's browser folder policy", nullptr, HKEY_CURRENT_USER, L"BrowserExecutableFolder", plantedFolder,
       plantedRuntime, search},
      {"the machine's browser folder policy", nullptr, HKEY_LOCAL_MACHINE, L"BrowserExecutableFolder", machineFolder,
       {fromMachine, L"C:\\profile"}, {fromMachine, L"C:\\profile"}},
      {"the user data folder variable", L"WEBVIEW2_USER_DATA_FOLDER", nullptr, nullptr, L"D:\\Planted",
       {installed, L"D:\\Planted"}, search},
      {"the user's user data folder policy", nullptr, HKEY_CURRENT_USER, L"UserDataFolder", L"D:\\Planted",
       {installed, L"D:\\Planted"}, search},
      {"the machine's user data folder policy", nullptr, HKEY_LOCAL_MACHINE, L"UserDataFolder", L"D:\\Machine",
       {installed, L"D:\\Machine"}, {installed, L"D:\\Machine"}},
      {"the channel variable", L"WEBVIEW2_CHANNEL_SEARCH_KIND", nullptr, nullptr, L"1",
       {canaryDll, L"C:\\profile"}, search},
      {"the user's channel policy", nullptr, HKEY_CURRENT_USER, L"ReleaseChannelPreference", L"1",
       {canaryDll, L"C:\\profile"}, search},
  };
  for (const Case& c : cases) {
    // ScopedVariable cannot be moved, so the optional has to be initialised directly from this
    // expression. It lives for one pass of the loop, which removes the variable before the next
    // case.
    const std::optional<ScopedVariable> variable =
        c.variable ? std::make_optional<ScopedVariable>(c.variable, c.value.c_str()) : std::nullopt;
    const std::wstring policyKey = std::wstring(L"Software\\Policies\\Microsoft\\Edge\\WebView2\\") +
                                   (c.policy ? c.policy : L"");
    if (c.policy) writeRegistryText(c.policyHive, policyKey, 0, executableFileName().c_str(), c.value);
    for (const Elevation elevation : {Elevation::notElevated, Elevation::elevated}) {
      SCOPED_TRACE(std::string(c.name) + (elevation == Elevation::elevated ? ", elevated" : ", not elevated"));
      const Outcome& expected = elevation == Elevation::elevated ? c.elevated : c.notElevated;
      // The DLLs stay loaded from case to case and their counts keep rising, so only the
      // difference is checked: planted, for example, goes from 0 to 1 in the first case and from 1
      // to 2 in the second.
      const int before = callCount(expected.dll);
      CountingHandler handler;
      EXPECT_EQ(createAs(elevation, handler), fakeRuntimeStatus);
      // Stops the test on a mismatch. A count of at least 1 also proves the DLL is loaded, so
      // callsOf on the next line does not return null.
      ASSERT_EQ(callCount(expected.dll), before + 1);
      EXPECT_STREQ(callsOf(expected.dll)->userDataFolder, expected.userDataFolder);
    }
    // Removes just this program's value, so the policy does not carry over into the next case; the
    // emptied key stays until TearDown.
    if (c.policy) RegDeleteKeyValueW(c.policyHive, policyKey.c_str(), executableFileName().c_str());
  }
}

// The program's own entry point takes the process's elevation: under Wine, where every process
// is elevated, a planted variable is not followed.
TEST_F(BuiltInLoader, TheEntryPointTakesTheElevationOfTheProcess) {
  const std::wstring installed = install(HKEY_CURRENT_USER, stable, L"120.0.2210.91");
  const std::wstring plantedFolder = runtimes_ + L"\\planted";
  const std::wstring planted = makeRuntimeFolder(plantedFolder);
  const ScopedVariable folder(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", plantedFolder.c_str());
  CountingHandler handler;
  EXPECT_EQ(create(handler), fakeRuntimeStatus);
  // One of the two runtimes is called exactly once and the other not at all; which one depends on
  // how the test process runs, so the test holds in both situations.
  EXPECT_EQ(callCount(runsElevated() ? installed : planted), 1);
  EXPECT_EQ(callCount(runsElevated() ? planted : installed), 0);
}

TEST_F(BuiltInLoader, NullHandlerIsRefusedBeforeAnythingLoads) {
  const std::wstring dll = install(HKEY_CURRENT_USER, stable, L"120.0.2210.91");
  // A usable runtime is installed, so the error can only come from the check of the argument, not
  // from a failed search.
  EXPECT_EQ(builtInLoader().entryPoint(nullptr, L"C:\\profile", nullptr, nullptr), E_POINTER);
  EXPECT_EQ(callsOf(dll), nullptr);
}

// The real registry, not redirected: a per-machine key in the 32-bit view is not the one in the
// 64-bit view. The key's name is unique, so parallel tests cannot collide.
TEST(BuiltInLoaderRegistry, ReadsTheRequestedHiveAndView) {
  const std::wstring key = L"Software\\" + uniqueName(L"LarkonBuiltInLoaderView");
  // Declared before the first write, so its destructor removes the keys however the test ends.
  // Each view needs its own call, because the same path names two separate keys there.
  struct Cleanup {
    const std::wstring& key;
    ~Cleanup() {
      RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_32KEY, 0);
      RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_64KEY, 0);
    }
  } cleanup{key};
  writeRegistryText(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY, L"EBWebView", L"32-bit view");
  writeRegistryText(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY, L"EBWebView", L"64-bit view");
  const DWORD one = 1;
  writeRegistryValue(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY, L"ChannelSearchKind", &one, sizeof one, REG_DWORD);

  const EvergreenSystem live = liveEvergreenSystem();
  const std::string name = narrow(key);
  EXPECT_EQ(live.registryText(RegistryHive::localMachine, RegistryView::wow64_32, name, "EBWebView"), "32-bit view");
  EXPECT_EQ(live.registryText(RegistryHive::localMachine, RegistryView::native, name, "EBWebView"), "64-bit view");
  // A DWORD is returned as decimal text, so a caller of registryText sees the number 1 and the
  // text "1" alike.
  EXPECT_EQ(live.registryText(RegistryHive::localMachine, RegistryView::wow64_32, name, "ChannelSearchKind"), "1");
  EXPECT_EQ(live.registryText(RegistryHive::localMachine, RegistryView::wow64_32, name, "Missing"), std::nullopt);
  // The key exists only in the machine's hive; a lookup that ignored the requested hive would find
  // "32-bit view" here.
  EXPECT_EQ(live.registryText(RegistryHive::currentUser, RegistryView::wow64_32, name, "EBWebView"), std::nullopt);
}

}  // namespace
}  // namespace larkon
