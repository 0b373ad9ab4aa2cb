// The program's environment options object as the runtime reads it: through its getters and
// QueryInterface, with what Microsoft documents a caller may expect of such an object.
#include "window/webview2/environment_options.h"

#include <objidl.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/win/unique_handle.h"

namespace larkon {
namespace {

using StringGetter = HRESULT (STDMETHODCALLTYPE webview2::ICoreWebView2EnvironmentOptions::*)(LPWSTR*);
using StringSetter = HRESULT (STDMETHODCALLTYPE webview2::ICoreWebView2EnvironmentOptions::*)(LPCWSTR);

struct StringProperty {
  const char* name;
  StringGetter get;
  StringSetter put;
  std::optional<std::wstring> initially;
};

const StringProperty stringProperties[] = {
    {"AdditionalBrowserArguments", &webview2::ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments,
     &webview2::ICoreWebView2EnvironmentOptions::put_AdditionalBrowserArguments, std::nullopt},
    {"Language", &webview2::ICoreWebView2EnvironmentOptions::get_Language,
     &webview2::ICoreWebView2EnvironmentOptions::put_Language, std::nullopt},
    {"TargetCompatibleBrowserVersion",
     &webview2::ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion,
     &webview2::ICoreWebView2EnvironmentOptions::put_TargetCompatibleBrowserVersion, L"95.0.1020.30"},
};

// What the getter gives, as the runtime takes it: the text (none for null), freed with CoTaskMemFree.
std::optional<std::wstring> read(webview2::ICoreWebView2EnvironmentOptions& options, StringGetter get) {
  UniqueCoTaskMemString value;
  EXPECT_EQ((options.*get)(value.receive()), S_OK);
  if (!value) return std::nullopt;
  Microsoft::WRL::ComPtr<IMalloc> allocator;
  EXPECT_EQ(CoGetMalloc(1, allocator.GetAddressOf()), S_OK);
  EXPECT_EQ(allocator->DidAlloc(value.get()), 1) << "not from CoTaskMemAlloc";
  return std::wstring(value.get());
}

TEST(EnvironmentOptions, EachStringGetterGivesAFreshCopyOfWhatWasSetLastOrNull) {
  for (const StringProperty& property : stringProperties) {
    SCOPED_TRACE(property.name);
    EnvironmentOptions options;
    EXPECT_EQ(read(options, property.get), property.initially);
    EXPECT_EQ((options.*property.get)(nullptr), E_POINTER);

    std::wstring text = L"--disable-quic";
    EXPECT_EQ((options.*property.put)(text.c_str()), S_OK);
    text[2] = L'X';  // the setter kept a copy
    // Each call hands out a copy of its own: the caller may change and free it.
    UniqueCoTaskMemString first;
    ASSERT_EQ((options.*property.get)(first.receive()), S_OK);
    ASSERT_TRUE(first);
    first.get()[0] = L'?';
    EXPECT_EQ(read(options, property.get), L"--disable-quic");

    EXPECT_EQ((options.*property.put)(L""), S_OK);
    EXPECT_EQ(read(options, property.get), L"");
    EXPECT_EQ((options.*property.put)(nullptr), S_OK);
    EXPECT_EQ(read(options, property.get), std::nullopt);
  }
}

TEST(EnvironmentOptions, SingleSignOnIsOffUntilSet) {
  EnvironmentOptions options;
  BOOL allow = -1;
  EXPECT_EQ(options.get_AllowSingleSignOnUsingOSPrimaryAccount(&allow), S_OK);
  EXPECT_EQ(allow, FALSE);
  EXPECT_EQ(options.put_AllowSingleSignOnUsingOSPrimaryAccount(TRUE), S_OK);
  EXPECT_EQ(options.get_AllowSingleSignOnUsingOSPrimaryAccount(&allow), S_OK);
  EXPECT_EQ(allow, TRUE);
  EXPECT_EQ(options.get_AllowSingleSignOnUsingOSPrimaryAccount(nullptr), E_POINTER);
}

// A runtime asks for the later options interfaces (ICoreWebView2EnvironmentOptions2 and on) and
// must be told no, with a null pointer, for each it cannot have.
TEST(EnvironmentOptions, AnswersItsOwnInterfaceAndIUnknownAndNothingElse) {
  EnvironmentOptions options;
  const struct {
    const char* name;
    IID iid;
    bool answered;
  } cases[] = {
      {"IUnknown", IID_IUnknown, true},
      {"ICoreWebView2EnvironmentOptions", webview2::ICoreWebView2EnvironmentOptions::iid, true},
      {"ICoreWebView2Environment", webview2::ICoreWebView2Environment::iid, false},
      {"IDispatch", IID_IDispatch, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    void* answer = reinterpret_cast<void*>(1);
    EXPECT_EQ(options.QueryInterface(c.iid, &answer), c.answered ? S_OK : E_NOINTERFACE);
    EXPECT_EQ(answer, c.answered ? static_cast<void*>(static_cast<webview2::ICoreWebView2EnvironmentOptions*>(&options))
                                 : nullptr);
    if (answer) static_cast<IUnknown*>(answer)->Release();
  }
  EXPECT_EQ(options.QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

}  // namespace
}  // namespace larkon
