/*
 * Gives the program a binary view of WebView2 in which every method call becomes a jump through a
 * numbered vtable slot, so declaration order is the contract. Control runs along a chain: a
 * CreateEnvironmentFunction call leads to the environment handler, whose environment creates a
 * controller through a second handler, and the controller gives the ICoreWebView2 with its
 * settings and events. Event handlers are registered with add_ methods, which give a token, and
 * are called with the sender and an argument pointer. The ids serve QueryInterface on both sides,
 * for the program's handlers and for the runtime's objects.
 */
#pragma once
// Our own declarations of the Microsoft Edge WebView2 COM interfaces that the program uses, with
// their interface ids, written from the facts in docs/webview2-abi.md. Each vtable is complete, in
// slot order, up to the last slot we call; slots we never call keep their names but take IUnknown*
// where their interface type is one we do not declare (the type of a pointer does not change the
// layout). Every interface derives directly from IUnknown. No virtual destructors, no overloaded
// virtuals.
#include <objbase.h>
#include <eventtoken.h>

namespace larkon::webview2 {

// The int base fixes the size at 32 bits, which is what get_PermissionKind writes through its
// pointer. The runtime also reports kinds that have no name here, such as 1 to 5; an enum with a
// fixed base can hold them, so code that tests the kind needs a branch for the rest.
enum PermissionKind : int {
  permissionKindUnknown = 0,
  permissionKindClipboardRead = 6,  // COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ
};

// The answer to a permission request, read with get_State and written with put_State on the
// event's arguments.
enum PermissionState : int {
  // Leaves the decision to the browser, which may then prompt the user.
  permissionStateDefault = 0,  // COREWEBVIEW2_PERMISSION_STATE_DEFAULT
  permissionStateAllow = 1,    // COREWEBVIEW2_PERMISSION_STATE_ALLOW
  permissionStateDeny = 2,     // COREWEBVIEW2_PERMISSION_STATE_DENY
};

// Passed by value to ICoreWebView2Controller::MoveFocus, so its 32-bit size is part of that slot's
// signature.
enum MoveFocusReason : int {
  // Focus just moves into the page, as opposed to entering it by Tab at its first or last element.
  moveFocusReasonProgrammatic = 0,  // COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC
};

// The handlers below name these types before their vtables are declared. A pointer to an
// incomplete type is enough for a signature, so the full declarations can follow later in any
// order.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2PermissionRequestedEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
// Stays an incomplete type: a handler can take the pointer, but any call through it, even Release,
// fails to compile until the vtable is declared.
struct ICoreWebView2WebResourceRequestedEventArgs;  // received, never used
// Left incomplete in the same way; reading the pressed key would first need this interface's slots
// declared in order.
struct ICoreWebView2AcceleratorKeyPressedEventArgs; // received, never used
struct ICoreWebView2ProcessFailedEventArgs;

// Handlers: implemented by the program, four slots each.

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // HandlerObject::QueryInterface compares against this id, so a wrong digit would make the
  // handler answer E_NOINTERFACE when asked for its own interface. A static member takes no vtable
  // slot, and constexpr makes it inline, so no definition is needed in a source file.
  static constexpr IID iid = {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
  // Slot 3, after IUnknown's QueryInterface, AddRef and Release. Use result only when errorCode is
  // a success, and AddRef it to keep the environment after Invoke returns. A start that fails
  // inside the entry point, such as 0x80070002 for no runtime, is reported by that call's return
  // value alone, so the caller has to check both places.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Environment* result) = 0;
};

// Receives the outcome of CreateCoreWebView2Controller, which returns before the browser is ready;
// a success return there means only that the request was accepted.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  static constexpr IID iid = {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
  // The controller is lent for the call: without an AddRef here its last reference may go when
  // Invoke returns, and the browser view with it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Controller* result) = 0;
};

// Registered with add_WebMessageReceived, slot 34 of ICoreWebView2, and called for messages that
// the page sends with window.chrome.webview.postMessage.
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  static constexpr IID iid = {0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
  // Both pointers are lent for the length of the call, as COM in-parameters are: a handler must
  // not Release them unless it took a reference of its own.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

// The decision travels back through args, on which the handler calls put_State; the HRESULT that
// Invoke returns is not the answer.
struct ICoreWebView2PermissionRequestedEventHandler : IUnknown {
  static constexpr IID iid = {0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};

// With args incomplete, an implementation can note that a request took place but cannot inspect or
// answer it.
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  static constexpr IID iid = {0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// Called when a navigation ends, whether it succeeded or failed; get_IsSuccess on args tells
// which.
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
  static constexpr IID iid = {0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

// Registered on the controller (slot 19) rather than on ICoreWebView2, which is why the sender is
// a controller here.
struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
  static constexpr IID iid = {0xb29c7e28, 0xfa79, 0x41a8, {0x8e, 0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                           ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};

// args arrives as the first version of its interface; the reason and the exit code need a
// QueryInterface for ICoreWebView2ProcessFailedEventArgs2.
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  static constexpr IID iid = {0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

// Its argument is declared as IUnknown and carries nothing documented.
struct ICoreWebView2NewBrowserVersionAvailableEventHandler : IUnknown {
  // Registered through slot 6 of ICoreWebView2Environment, hence the sender. That environment goes
  // on with the version it started with; using the newer one takes a new environment.
  static constexpr IID iid = {0xf9a2976e, 0xd34e, 0x44fc, {0xad, 0xee, 0x81, 0xb6, 0xb5, 0x7c, 0xa9, 0x14}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Environment* sender, IUnknown* args) = 0;
};

// Implemented by the program (window/webview2/environment_options.h) and handed to the loader,
// which passes it on to the runtime; the runtime calls its getters. The whole interface: an object
// of ours must answer every slot the runtime may call.
struct ICoreWebView2EnvironmentOptions : IUnknown {
  // Each of the four properties takes a getter and a setter, so property n, counted from 0, has
  // slots 3 + 2n and 4 + 2n: the sign-on flag, n = 3, has 9 and 10. The setters must stay even
  // where the runtime only reads, since leaving one out would move every later getter up a slot.
  static constexpr IID iid = {0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
  /* 3 */ virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  /* 4 */ virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  /* 5 */ virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  /* 6 */ virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  /* 7 */ virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  /* 8 */ virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  /* 9 */ virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  /* 10 */ virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// Objects handed to the program by WebView2.

struct ICoreWebView2Environment : IUnknown {
  // CreateWebResourceResponse takes its stream and gives its response as IUnknown, which keeps
  // slot 4 in place without declaring either type. The string from get_BrowserVersionString
  // belongs to the caller, who frees it with CoTaskMemFree.
  static constexpr IID iid = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
  /* 3 */ virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  /* 4 */ virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IUnknown* content, int statusCode,
                                                                    LPCWSTR reasonPhrase, LPCWSTR headers,
                                                                    IUnknown** response) = 0;
  /* 5 */ virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0;
  /* 6 */ virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler* eventHandler, EventRegistrationToken* token) = 0;
};

// The window side of a browser: position, visibility, zoom, focus and shutdown, with the page
// itself behind get_CoreWebView2. The bounds are edges within the parent's client area, not a
// position and a size: a view of 800 by 600 at (10, 20) is {10, 20, 810, 620}. Close shuts the
// view down at a known point instead of leaving that to the last Release.
struct ICoreWebView2Controller : IUnknown {
  // Slots 3 to 25 follow IUnknown's 0 to 2, so on x64 get_CoreWebView2 is read at byte 25 * 8 =
  // 200 of the vtable. Dropping or swapping a pair that looks unused would still compile and then
  // call the wrong function.
  static constexpr IID iid = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
  /* 3 */ virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) = 0;
  /* 4 */ virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
  /* 5 */ virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  /* 6 */ virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  /* 7 */ virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) = 0;
  /* 8 */ virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) = 0;
  /* 9 */ virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  /* 10 */ virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
  /* 11 */ virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) = 0;
  /* 12 */ virtual HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) = 0;
  /* 13 */ virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  /* 14 */ virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
  /* 15 */ virtual HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  /* 16 */ virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
  /* 17 */ virtual HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  /* 18 */ virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
  /* 19 */ virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  /* 20 */ virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
  /* 21 */ virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) = 0;
  /* 22 */ virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) = 0;
  /* 23 */ virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  /* 24 */ virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  /* 25 */ virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

// The page: navigation, scripts, messages and events. An add_ method writes the token that the
// matching remove_ takes by value, so the token has to be kept if the handler is ever to be taken
// off. A HandlerObject is not deleted or kept alive by its reference count, so its owner must not
// destroy it while it is still registered.
struct ICoreWebView2 : IUnknown {
  // A slot that takes its handler as IUnknown* accepts any COM object at compile time, while the
  // runtime expects the event's own handler interface; declare that interface before using such a
  // slot. To call something beyond slot 55, append every slot up to it in order.
  static constexpr IID iid = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
  /* 3 */ virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  /* 4 */ virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  /* 5 */ virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  /* 6 */ virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) = 0;
  /* 7 */ virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  /* 8 */ virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
  /* 9 */ virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  /* 10 */ virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
  /* 11 */ virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  /* 12 */ virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
  /* 13 */ virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  /* 14 */ virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
  /* 15 */ virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  /* 16 */ virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
  /* 17 */ virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  /* 18 */ virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
  /* 19 */ virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  /* 20 */ virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
  /* 21 */ virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  /* 22 */ virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
  /* 23 */ virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(
      ICoreWebView2PermissionRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  /* 24 */ virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
  /* 25 */ virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* eventHandler,
                                                              EventRegistrationToken* token) = 0;
  /* 26 */ virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
  /* 27 */ virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR javaScript, IUnknown* handler) = 0;
  /* 28 */ virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  /* 29 */ virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript, IUnknown* handler) = 0;
  /* 30 */ virtual HRESULT STDMETHODCALLTYPE CapturePreview(int imageFormat, IUnknown* imageStream, IUnknown* handler) = 0;
  /* 31 */ virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  /* 32 */ virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;
  /* 33 */ virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) = 0;
  /* 34 */ virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
  /* 35 */ virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
  /* 36 */ virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR methodName, LPCWSTR parametersAsJson, IUnknown* handler) = 0;
  /* 37 */ virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
  /* 38 */ virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) = 0;
  /* 39 */ virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) = 0;
  /* 40 */ virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  /* 41 */ virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  /* 42 */ virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR eventName, IUnknown** receiver) = 0;
  /* 43 */ virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  /* 44 */ virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  /* 45 */ virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
  /* 46 */ virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  /* 47 */ virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
  /* 48 */ virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
  /* 49 */ virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
  /* 50 */ virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
  /* 51 */ virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
  /* 52 */ virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  /* 53 */ virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
  /* 54 */ virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* containsFullScreenElement) = 0;
  /* 55 */ virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
};

// get_Settings hands out a reference that the caller must Release. The flags are BOOL, a 32-bit
// int; declared as bool*, a getter would let the runtime write four bytes into one. Changes take
// effect with the next navigation, so they belong before the first Navigate.
struct ICoreWebView2Settings : IUnknown {
  static constexpr IID iid = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
  /* 3 */ virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* isScriptEnabled) = 0;
  /* 4 */ virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL isScriptEnabled) = 0;
  /* 5 */ virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* isWebMessageEnabled) = 0;
  /* 6 */ virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL isWebMessageEnabled) = 0;
  /* 7 */ virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* enabled) = 0;
  /* 8 */ virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL enabled) = 0;
  /* 9 */ virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* isStatusBarEnabled) = 0;
  /* 10 */ virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL isStatusBarEnabled) = 0;
  /* 11 */ virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* areDevToolsEnabled) = 0;
  /* 12 */ virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL areDevToolsEnabled) = 0;
  /* 13 */ virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* enabled) = 0;
  /* 14 */ virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
};

// One message in two forms. For postMessage("hi"), get_WebMessageAsJson gives "hi" with its quotes
// and TryGetWebMessageAsString gives the bare text; for postMessage({a: 1}), the JSON is {"a":1}
// and TryGetWebMessageAsString fails, so its HRESULT must be checked before the string is used.
// The strings are freed with CoTaskMemFree.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  // get_Source gives the URI of the document that posted the message, which lets a handler check
  // where it came from before acting on it.
  static constexpr IID iid = {0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
  /* 3 */ virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) = 0;
  /* 4 */ virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) = 0;
  /* 5 */ virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) = 0;
};

// get_WebErrorStatus explains a failure and matters when get_IsSuccess gives FALSE. The runtime's
// status enum is 32 bits wide, so an int receives it whole; the navigation id needs all 64 bits.
struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
  static constexpr IID iid = {0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
  /* 3 */ virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0;
  /* 4 */ virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(int* webErrorStatus) = 0;
  /* 5 */ virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

// A handler reads the kind and the URI, then answers with put_State. No deferral method is
// declared, so the answer has to be set before Invoke returns; an untouched state stays at the
// default.
struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
  static constexpr IID iid = {0x973ae2ef, 0xff18, 0x4894, {0x8f, 0xb2, 0x3c, 0x75, 0x8f, 0x04, 0x68, 0x10}};
  /* 3 */ virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  /* 4 */ virtual HRESULT STDMETHODCALLTYPE get_PermissionKind(PermissionKind* permissionKind) = 0;
  /* 5 */ virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  /* 6 */ virtual HRESULT STDMETHODCALLTYPE get_State(PermissionState* state) = 0;
  /* 7 */ virtual HRESULT STDMETHODCALLTYPE put_State(PermissionState state) = 0;
};

// COREWEBVIEW2_PROCESS_FAILED_KIND and COREWEBVIEW2_PROCESS_FAILED_REASON: 32-bit values, read as
// numbers (window/recovery_policy.h names the kinds the program acts on).
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  // A plain int has the size of the runtime's enum, so a kind added by a newer runtime arrives as
  // a number without a name rather than as an error.
  static constexpr IID iid = {0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
  /* 3 */ virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) = 0;
};

// Offered by the same object where the runtime has it (1.0.818 and later).
struct ICoreWebView2ProcessFailedEventArgs2 : IUnknown {
  // Reached by QueryInterface with this id from the first version's pointer; an older runtime
  // answers E_NOINTERFACE, and the caller then has the kind alone. A pointer obtained this way
  // carries its own reference to Release. Slot 3 repeats get_ProcessFailedKind because the second
  // version extends the first: without it get_Reason would land on slot 3 and read the kind
  // instead.
  static constexpr IID iid = {0x4dab9422, 0x46fa, 0x4c3e, {0xa5, 0xd2, 0x41, 0xd2, 0x07, 0x1d, 0x36, 0x80}};
  /* 3 */ virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) = 0;
  /* 4 */ virtual HRESULT STDMETHODCALLTYPE get_Reason(int* reason) = 0;
  /* 5 */ virtual HRESULT STDMETHODCALLTYPE get_ExitCode(int* exitCode) = 0;
};

// The loader's entry point, as WebView2Loader.dll exports it.
using CreateEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);

// The loader's GetAvailableCoreWebView2BrowserVersionString: the version of the runtime that a new
// environment would start (for a null or empty folder, the installed one), freed with
// CoTaskMemFree.
using BrowserVersionFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR browserExecutableFolder, LPWSTR* versionInfo);

}  // namespace larkon::webview2
