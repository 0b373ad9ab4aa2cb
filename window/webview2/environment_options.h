#pragma once
// The program's own environment options: what it asks of every browser it starts, handed to the
// loader's entry point, which passes the object on to the runtime. The runtime reads it through
// the getters, from any thread, and may keep a reference; the owner keeps the object for as long
// as WebView2 may hold it and sets it up before the first start.
//
// It keeps the contract of Microsoft's own options helper: a string getter gives a fresh
// CoTaskMemAlloc copy, or null for a value never set; a null out-pointer gives E_POINTER; a string
// setter copies its text and a null one clears the value; the single sign-on flag starts FALSE.
// It answers IUnknown and ICoreWebView2EnvironmentOptions only: a runtime asks for
// ICoreWebView2EnvironmentOptions2 and later ones and takes E_NOINTERFACE as "not provided".
//
//   EnvironmentOptions options;
//   options.put_AdditionalBrowserArguments(L"--disable-quic");
//   entryPoint(nullptr, profileFolder, &options, &environmentCreated);
#include <optional>
#include <string>

#include "window/webview2/handler_object.h"
#include "window/webview2/webview2.h"

namespace larkon {

class EnvironmentOptions final : public HandlerObject<webview2::ICoreWebView2EnvironmentOptions> {
 public:
  // What TargetCompatibleBrowserVersion gives until set: the browser version of SDK 1.0.1020.30,
  // the oldest release checked (docs/webview2-abi.md) that has every interface webview2.h
  // declares; Microsoft's helper presets that of the SDK a program is built against.
  static constexpr wchar_t defaultTargetCompatibleBrowserVersion[] = L"95.0.1020.30";

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override;
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override;

 private:
  std::optional<std::wstring> additionalBrowserArguments_;
  std::optional<std::wstring> language_;
  std::optional<std::wstring> targetCompatibleBrowserVersion_{defaultTargetCompatibleBrowserVersion};
  BOOL allowSingleSignOn_ = FALSE;
};

}  // namespace larkon
