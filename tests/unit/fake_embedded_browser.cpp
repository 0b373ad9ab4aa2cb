/*
 * Keeps the entry point's latest arguments and a running call count in one static record, which
 * tests read through the exported pointer.
 */
#include "tests/unit/fake_embedded_browser.h"

#include <cwchar>
#include <iterator>

#include "window/webview2/webview2.h"

namespace {

larkon::FakeRuntimeCalls calls{};

}  // namespace

extern "C" __declspec(dllexport) const larkon::FakeRuntimeCalls* fakeRuntimeCalls() { return &calls; }

#ifndef FAKE_EMBEDDED_BROWSER_WITHOUT_ENTRY
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    larkon::webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  ++calls.count;
  calls.checkRunningInstance = checkRunningInstance;
  calls.runtimeType = runtimeType;
  calls.userDataFolderGiven = userDataFolder != nullptr;
  // Copies at most 1023 characters; the last element is never written and stays zero, so longer
  // text is still terminated.
  std::wcsncpy(calls.userDataFolder, userDataFolder ? userDataFolder : L"", std::size(calls.userDataFolder) - 1);
  // Only addresses are kept, without AddRef: compare them, don't dereference them.
  calls.environmentOptions = environmentOptions;
  calls.handler = handler;
  return larkon::fakeRuntimeStatus;
}
#endif
