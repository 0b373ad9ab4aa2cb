#pragma once
// The WebView2 interfaces the stand-in needs beyond the program's declarations
// (window/webview2/webview2.h): the completion handlers of the two script calls, the deferral, the
// permission arguments up to GetDeferral, the process-failure and browser-exit events' arguments,
// the accelerator key's arguments, and the environment up to ICoreWebView2Environment5. Same rules:
// slot order as published, IUnknown as the base.
//
// The environment and the arguments are declared here whole, from IUnknown, and not as additions
// to the program's declarations: the program declares them only up to the slots it calls, and an
// interface that grows there must not shift these slots. Where the program's declarations name one
// of these interfaces (an event's arguments, the environment its handlers get), the pointer handed
// over is the same COM interface (programView).
#include "window/webview2/webview2.h"

namespace standin {

namespace webview2 = larkon::webview2;

// The same COM interface pointer, as the type by which the program's declarations know it.
template <class Declared, class Interface>
Declared* programView(Interface* object) {
  return reinterpret_cast<Declared*>(static_cast<IUnknown*>(object));
}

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
struct ICoreWebView2PermissionRequestedEventArgsWithDeferral : webview2::ICoreWebView2PermissionRequestedEventArgs {
  /* 8 */ virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

// COREWEBVIEW2_PROCESS_FAILED_KIND and _REASON (the values the stand-in raises).
enum ProcessFailedKind : int {
  browserProcessExited = 0,
  renderProcessExited = 1,
  renderProcessUnresponsive = 2,
};

enum ProcessFailedReason : int {
  reasonUnexpected = 0,
  reasonUnresponsive = 1,
  reasonTerminated = 2,
  reasonCrashed = 3,
  reasonLaunchFailed = 4,
  reasonOutOfMemory = 5,
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  static constexpr IID iid = {0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
  /* 3 */ virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs2 : ICoreWebView2ProcessFailedEventArgs {
  static constexpr IID iid = {0x4dab9422, 0x46fa, 0x4c3e, {0xa5, 0xd2, 0x41, 0xd2, 0x07, 0x1d, 0x36, 0x80}};
  /* 4 */ virtual HRESULT STDMETHODCALLTYPE get_Reason(ProcessFailedReason* reason) = 0;
  /* 5 */ virtual HRESULT STDMETHODCALLTYPE get_ExitCode(int* exitCode) = 0;
  /* 6 */ virtual HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* description) = 0;
  // ICoreWebView2FrameInfoCollection**, never used here.
  /* 7 */ virtual HRESULT STDMETHODCALLTYPE get_FrameInfosForFailedProcess(IUnknown** frames) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs3 : ICoreWebView2ProcessFailedEventArgs2 {
  static constexpr IID iid = {0xab667428, 0x094d, 0x5fd1, {0xb4, 0x80, 0x8b, 0x4c, 0x0f, 0xdb, 0xdf, 0x2f}};
  /* 8 */ virtual HRESULT STDMETHODCALLTYPE get_FailureSourceModulePath(LPWSTR* path) = 0;
};

// COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND.
enum BrowserProcessExitKind : int {
  browserExitNormal = 0,
  browserExitFailed = 1,
};

struct ICoreWebView2BrowserProcessExitedEventArgs : IUnknown {
  static constexpr IID iid = {0x1f00663f, 0xaf8c, 0x4782, {0x9c, 0xdd, 0xdd, 0x01, 0xc5, 0x2e, 0x34, 0xcb}};
  /* 3 */ virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessExitKind(BrowserProcessExitKind* kind) = 0;
  /* 4 */ virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* processId) = 0;
};

struct ICoreWebView2Environment;

struct ICoreWebView2BrowserProcessExitedEventHandler : IUnknown {
  static constexpr IID iid = {0xfa504257, 0xa216, 0x4911, {0xa8, 0x60, 0xfe, 0x88, 0x25, 0x71, 0x28, 0x61}};
  // The sender is typed as the base environment interface, not ICoreWebView2Environment5.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Environment* sender,
                                           ICoreWebView2BrowserProcessExitedEventArgs* args) = 0;
};

// ICoreWebView2Environment through ICoreWebView2Environment5, one chain from IUnknown.
struct ICoreWebView2Environment : IUnknown {
  static constexpr IID iid = webview2::ICoreWebView2Environment::iid;
  /* 3 */ virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, webview2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  /* 4 */ virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IUnknown* content, int statusCode,
                                                                      LPCWSTR reasonPhrase, LPCWSTR headers,
                                                                      IUnknown** response) = 0;
  /* 5 */ virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0;
  // The handler's arguments have no interface of their own (IUnknown); the stand-in passes null.
  /* 6 */ virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      webview2::ICoreWebView2NewBrowserVersionAvailableEventHandler* handler, EventRegistrationToken* token) = 0;
  /* 7 */ virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
};

struct ICoreWebView2Environment2 : ICoreWebView2Environment {
  static constexpr IID iid = {0x41f3632b, 0x5ef4, 0x404f, {0xad, 0x82, 0x2d, 0x60, 0x6c, 0x5a, 0x9a, 0x21}};
  /* 8 */ virtual HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR uri, LPCWSTR method, IUnknown* postData,
                                                                     LPCWSTR headers, IUnknown** request) = 0;
};

struct ICoreWebView2Environment3 : ICoreWebView2Environment2 {
  static constexpr IID iid = {0x80a22ae3, 0xbe7c, 0x4ce2, {0xaf, 0xe1, 0x5a, 0x50, 0x05, 0x6c, 0xde, 0xeb}};
  /* 9 */ virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(HWND parentWindow,
                                                                                    IUnknown* handler) = 0;
  /* 10 */ virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(IUnknown** pointerInfo) = 0;
};

struct ICoreWebView2Environment4 : ICoreWebView2Environment3 {
  static constexpr IID iid = {0x20944379, 0x6dcf, 0x41d6, {0xa0, 0xa0, 0xab, 0xc0, 0xfc, 0x50, 0xde, 0x0d}};
  /* 11 */ virtual HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND window, IUnknown** provider) = 0;
};

struct ICoreWebView2Environment5 : ICoreWebView2Environment4 {
  static constexpr IID iid = {0x319e423d, 0xe0d7, 0x4b8d, {0x92, 0x54, 0xae, 0x94, 0x75, 0xde, 0x9b, 0x17}};
  /* 12 */ virtual HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(
      ICoreWebView2BrowserProcessExitedEventHandler* handler, EventRegistrationToken* token) = 0;
  /* 13 */ virtual HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) = 0;
};

// COREWEBVIEW2_KEY_EVENT_KIND.
enum KeyEventKind : int {
  keyDown = 0,
  keyUp = 1,
  systemKeyDown = 2,
  systemKeyUp = 3,
};

// COREWEBVIEW2_PHYSICAL_KEY_STATUS: the key message's lParam, taken apart.
struct PhysicalKeyStatus {
  UINT32 repeatCount;
  UINT32 scanCode;
  BOOL isExtendedKey;
  BOOL isMenuKeyDown;
  BOOL wasKeyDown;
  BOOL isKeyReleased;
};

// The program declares it by name only (webview2::ICoreWebView2AcceleratorKeyPressedEventArgs).
struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
  static constexpr IID iid = {0x9f760f8a, 0xfb79, 0x42be, {0x99, 0x90, 0x7b, 0x56, 0x90, 0x0f, 0xa9, 0xc7}};
  /* 3 */ virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(KeyEventKind* kind) = 0;
  /* 4 */ virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* virtualKey) = 0;
  /* 5 */ virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) = 0;
  /* 6 */ virtual HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(PhysicalKeyStatus* status) = 0;
  /* 7 */ virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  /* 8 */ virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

// The loader's version comparison, as WebView2Loader.dll exports it (the program declares the other
// version function, webview2::BrowserVersionFunction).
using CompareBrowserVersionsFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR version1, PCWSTR version2, int* result);

}  // namespace standin
