#pragma once
// The WebView2 interfaces the stand-in needs beyond the program's declarations
// (window/webview2/webview2.h), where the program passes or receives them only as IUnknown: the
// completion handlers of the two script calls, the deferral, and the permission arguments up to
// GetDeferral. Same rules: slot order as published, IUnknown as the base.
#include "window/webview2/webview2.h"

namespace standin {

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  static constexpr IID iid = {0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  static constexpr IID iid = {0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;
};

struct ICoreWebView2Deferral : IUnknown {
  static constexpr IID iid = {0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};
  /* 3 */ virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

// The program's declaration ends at put_State (slot 7); the runtime's interface has GetDeferral.
struct ICoreWebView2PermissionRequestedEventArgsWithDeferral : larkon::webview2::ICoreWebView2PermissionRequestedEventArgs {
  /* 8 */ virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

}  // namespace standin
