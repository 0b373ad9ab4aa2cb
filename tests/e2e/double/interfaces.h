/*
 * Compile-time tables describe each COM interface by a name, an IID and a list of method names in
 * which the position is the slot number. An InterfaceInfo joins the three, its slots being a view
 * of one of the arrays above it. Static assertions check that no array entry is left empty, but
 * order and spelling rest on care alone. Handler interfaces are given by IID only; exports.cpp
 * passes one to handlerVerdict when it logs an entry call. The tables are inline constexpr, so
 * several source files can include them and share one object each, with no start-up order to mind.
 */
#pragma once
// The interfaces the double hands out, with their IIDs and slot names in vtable order, and the IIDs
// of the handler interfaces the program implements. Written from docs/webview2-abi.md,
// independently of the program's header, so that a wrong slot on either side shows up in the log
// instead of cancelling out.
#include <windows.h>

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace webview2_double {

// Describes one interface. It owns neither text: name and slots view storage that must outlive it,
// which holds for the literals and the constexpr arrays below. The fields are filled by position,
// so their order here is the order in each initialiser.
struct InterfaceInfo {
  std::string_view name;  // as written in the log
  IID iid;
  // Index n is vtable slot n, and the size is the number of slots. A span, because the arrays
  // differ in length, from 4 to 61.
  std::span<const std::string_view> slots;
};

// Guards the declared lengths. An array with more elements than initialisers compiles and fills
// the rest with empty names, so a dropped name, or a missing comma that joins two literals into
// one, leaves the last entry empty and makes this false. Too many initialisers are a compile error
// already. Swapped or misspelt names pass, since only emptiness is tested.
template <size_t count>
constexpr bool allNamed(const std::array<std::string_view, count>& names) {
  for (const std::string_view name : names) {
    if (name.empty()) return false;
  }
  return true;
}

// As in the other tables, slots 0 to 2 are IUnknown's, which every COM vtable starts with, so the
// interface's own methods begin at 3. CreateCoreWebView2Controller is therefore slot 3, at byte 24
// of a vtable with 8-byte pointers.
inline constexpr std::array<std::string_view, 8> kEnvironmentSlots{"QueryInterface",
                                                            "AddRef",
                                                            "Release",
                                                            "CreateCoreWebView2Controller",
                                                            "CreateWebResourceResponse",
                                                            "get_BrowserVersionString",
                                                            "add_NewBrowserVersionAvailable",
                                                            "remove_NewBrowserVersionAvailable"};

// Slots run from 0 to 25. A method the program never calls still needs its place: leaving out
// put_ParentWindow, slot 22, would move Close from 24 to 23 and get_CoreWebView2 from 25 to 24,
// and the names would no longer fit the slots.
inline constexpr std::array<std::string_view, 26> kControllerSlots{"QueryInterface",
                                                            "AddRef",
                                                            "Release",
                                                            "get_IsVisible",
                                                            "put_IsVisible",
                                                            "get_Bounds",
                                                            "put_Bounds",
                                                            "get_ZoomFactor",
                                                            "put_ZoomFactor",
                                                            "add_ZoomFactorChanged",
                                                            "remove_ZoomFactorChanged",
                                                            "SetBoundsAndZoomFactor",
                                                            "MoveFocus",
                                                            "add_MoveFocusRequested",
                                                            "remove_MoveFocusRequested",
                                                            "add_GotFocus",
                                                            "remove_GotFocus",
                                                            "add_LostFocus",
                                                            "remove_LostFocus",
                                                            "add_AcceleratorKeyPressed",
                                                            "remove_AcceleratorKeyPressed",
                                                            "get_ParentWindow",
                                                            "put_ParentWindow",
                                                            "NotifyParentWindowPositionChanged",
                                                            "Close",
                                                            "get_CoreWebView2"};

// The add_ slot of an event is directly followed by its remove_ slot. Counted from 0, the events
// that event_queue.cpp raises on the web view have their add_ slots at 15 for NavigationCompleted,
// 23 for PermissionRequested, 25 for ProcessFailed and 34 for WebMessageReceived. The last slot is
// 60.
inline constexpr std::array<std::string_view, 61> kWebViewSlots{"QueryInterface",
                                                         "AddRef",
                                                         "Release",
                                                         "get_Settings",
                                                         "get_Source",
                                                         "Navigate",
                                                         "NavigateToString",
                                                         "add_NavigationStarting",
                                                         "remove_NavigationStarting",
                                                         "add_ContentLoading",
                                                         "remove_ContentLoading",
                                                         "add_SourceChanged",
                                                         "remove_SourceChanged",
                                                         "add_HistoryChanged",
                                                         "remove_HistoryChanged",
                                                         "add_NavigationCompleted",
                                                         "remove_NavigationCompleted",
                                                         "add_FrameNavigationStarting",
                                                         "remove_FrameNavigationStarting",
                                                         "add_FrameNavigationCompleted",
                                                         "remove_FrameNavigationCompleted",
                                                         "add_ScriptDialogOpening",
                                                         "remove_ScriptDialogOpening",
                                                         "add_PermissionRequested",
                                                         "remove_PermissionRequested",
                                                         "add_ProcessFailed",
                                                         "remove_ProcessFailed",
                                                         "AddScriptToExecuteOnDocumentCreated",
                                                         "RemoveScriptToExecuteOnDocumentCreated",
                                                         "ExecuteScript",
                                                         "CapturePreview",
                                                         "Reload",
                                                         "PostWebMessageAsJson",
                                                         "PostWebMessageAsString",
                                                         "add_WebMessageReceived",
                                                         "remove_WebMessageReceived",
                                                         "CallDevToolsProtocolMethod",
                                                         "get_BrowserProcessId",
                                                         "get_CanGoBack",
                                                         "get_CanGoForward",
                                                         "GoBack",
                                                         "GoForward",
                                                         "GetDevToolsProtocolEventReceiver",
                                                         "Stop",
                                                         "add_NewWindowRequested",
                                                         "remove_NewWindowRequested",
                                                         "add_DocumentTitleChanged",
                                                         "remove_DocumentTitleChanged",
                                                         "get_DocumentTitle",
                                                         "AddHostObjectToScript",
                                                         "RemoveHostObjectFromScript",
                                                         "OpenDevToolsWindow",
                                                         "add_ContainsFullScreenElementChanged",
                                                         "remove_ContainsFullScreenElementChanged",
                                                         "get_ContainsFullScreenElement",
                                                         "add_WebResourceRequested",
                                                         "remove_WebResourceRequested",
                                                         "AddWebResourceRequestedFilter",
                                                         "RemoveWebResourceRequestedFilter",
                                                         "add_WindowCloseRequested",
                                                         "remove_WindowCloseRequested"};

// Nine properties, each with its getter directly before its setter: property n, counted from 0,
// has slots 3 + 2n and 4 + 2n. get_IsZoomControlEnabled is property 7, so it takes slot 17 and its
// setter 18. An off-by-one here would name a read as a write.
inline constexpr std::array<std::string_view, 21> kSettingsSlots{"QueryInterface",
                                                          "AddRef",
                                                          "Release",
                                                          "get_IsScriptEnabled",
                                                          "put_IsScriptEnabled",
                                                          "get_IsWebMessageEnabled",
                                                          "put_IsWebMessageEnabled",
                                                          "get_AreDefaultScriptDialogsEnabled",
                                                          "put_AreDefaultScriptDialogsEnabled",
                                                          "get_IsStatusBarEnabled",
                                                          "put_IsStatusBarEnabled",
                                                          "get_AreDevToolsEnabled",
                                                          "put_AreDevToolsEnabled",
                                                          "get_AreDefaultContextMenusEnabled",
                                                          "put_AreDefaultContextMenusEnabled",
                                                          "get_AreHostObjectsAllowed",
                                                          "put_AreHostObjectsAllowed",
                                                          "get_IsZoomControlEnabled",
                                                          "put_IsZoomControlEnabled",
                                                          "get_IsBuiltInErrorPageEnabled",
                                                          "put_IsBuiltInErrorPageEnabled"};

// The rows are only line wrapping; slots count on from left to right across them.
// get_WebMessageAsJson is 4 and TryGetWebMessageAsString 5, two ways to read one message that must
// not change places.
inline constexpr std::array<std::string_view, 6> kWebMessageArgsSlots{
    "QueryInterface",          "AddRef", "Release", "get_Source", "get_WebMessageAsJson",
    "TryGetWebMessageAsString"};

inline constexpr std::array<std::string_view, 9> kPermissionArgsSlots{
    "QueryInterface",      "AddRef",    "Release",   "get_Uri",    "get_PermissionKind",
    "get_IsUserInitiated", "get_State", "put_State", "GetDeferral"};

inline constexpr std::array<std::string_view, 6> kNavigationArgsSlots{
    "QueryInterface", "AddRef", "Release", "get_IsSuccess", "get_WebErrorStatus", "get_NavigationId"};

inline constexpr std::array<std::string_view, 4> kProcessFailedArgsSlots{
    "QueryInterface", "AddRef", "Release", "get_ProcessFailedKind"};

// The second interface extends the first, so its vtable begins with the same four slots in the
// same order and adds its own from 4 on; get_ExitCode is slot 5. A change in the first four
// entries must be made in both tables.
inline constexpr std::array<std::string_view, 8> kProcessFailedArgs2Slots{
    "QueryInterface", "AddRef",       "Release",           "get_ProcessFailedKind",
    "get_Reason",     "get_ExitCode", "get_ProcessDescription", "get_FrameInfosForFailedProcess"};

// The caller's object, which the double reads as a runtime does.
inline constexpr std::array<std::string_view, 11> kEnvironmentOptionsSlots{
    "QueryInterface",
    "AddRef",
    "Release",
    "get_AdditionalBrowserArguments",
    "put_AdditionalBrowserArguments",
    "get_Language",
    "put_Language",
    "get_TargetCompatibleBrowserVersion",
    "put_TargetCompatibleBrowserVersion",
    "get_AllowSingleSignOnUsingOSPrimaryAccount",
    "put_AllowSingleSignOnUsingOSPrimaryAccount"};

// The checks run when the header is compiled and cost nothing at run time. Together the two
// assertions cover each table above; a new table has to be added by hand, or a short one goes
// unnoticed.
static_assert(allNamed(kProcessFailedArgsSlots) && allNamed(kProcessFailedArgs2Slots) &&
              allNamed(kEnvironmentOptionsSlots));
static_assert(allNamed(kEnvironmentSlots) && allNamed(kControllerSlots) &&
              allNamed(kWebViewSlots) && allNamed(kSettingsSlots) &&
              allNamed(kWebMessageArgsSlots) && allNamed(kPermissionArgsSlots) &&
              allNamed(kNavigationArgsSlots));

// The IID is written as one 32-bit, two 16-bit and eight single-byte values, the eight in the
// order of the usual text form. The assertions above do not look at IIDs: a wrong digit still
// compiles, and a comparison with the right IID then fails.
inline constexpr InterfaceInfo kEnvironment{
    "Environment",
    {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}},
    kEnvironmentSlots};
inline constexpr InterfaceInfo kController{
    "Controller",
    {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}},
    kControllerSlots};
inline constexpr InterfaceInfo kWebView{
    "WebView",
    {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}},
    kWebViewSlots};
inline constexpr InterfaceInfo kSettings{
    "Settings",
    {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}},
    kSettingsSlots};
// The name is the one to search for in a log; for the args objects it is longer than the constant,
// as in WebMessageReceivedEventArgs for kWebMessageArgs.
inline constexpr InterfaceInfo kWebMessageArgs{
    "WebMessageReceivedEventArgs",
    {0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}},
    kWebMessageArgsSlots};
inline constexpr InterfaceInfo kPermissionArgs{
    "PermissionRequestedEventArgs",
    {0x973ae2ef, 0xff18, 0x4894, {0x8f, 0xb2, 0x3c, 0x75, 0x8f, 0x04, 0x68, 0x10}},
    kPermissionArgsSlots};
inline constexpr InterfaceInfo kNavigationArgs{
    "NavigationCompletedEventArgs",
    {0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}},
    kNavigationArgsSlots};

inline constexpr InterfaceInfo kProcessFailedArgs{
    "ProcessFailedEventArgs",
    {0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}},
    kProcessFailedArgsSlots};
// Has its own IID, as a published COM interface never changes, and a caller reaches it by
// QueryInterface from the first one. That can fail: an event without a reason and an exit code is
// logged with args2=none.
inline constexpr InterfaceInfo kProcessFailedArgs2{
    "ProcessFailedEventArgs2",
    {0x4dab9422, 0x46fa, 0x4c3e, {0xa5, 0xd2, 0x41, 0xd2, 0x07, 0x1d, 0x36, 0x80}},
    kProcessFailedArgs2Slots};

// The direction is reversed for this one: the program implements it and hands it to the entry
// point as an IUnknown, which may be null. The double is the caller, so the slot order must match
// the program's object, not one of the double's own.
inline constexpr InterfaceInfo kEnvironmentOptions{
    "EnvironmentOptions",
    {0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}},
    kEnvironmentOptionsSlots};

// Handler interfaces the program implements (docs/webview2-abi.md).
inline constexpr IID kEnvironmentCompletedHandler{
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
// Handlers need only an IID: beside IUnknown's three methods they have a single Invoke, at slot 3,
// so there is no list of names to keep. A completion handler's Invoke receives a status and the
// created object, as deliverController passes them; the object is null when the status is a
// failure.
inline constexpr IID kControllerCompletedHandler{
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr IID kWebMessageReceivedHandler{
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr IID kPermissionRequestedHandler{
    0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}};
inline constexpr IID kWebResourceRequestedHandler{
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr IID kNavigationCompletedHandler{
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
inline constexpr IID kAcceleratorKeyPressedHandler{
    0xb29c7e28, 0xfa79, 0x41a8, {0x8e, 0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2}};
inline constexpr IID kProcessFailedHandler{
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
// Here the sender is the environment, not the web view, and runEvent passes null for the args, so
// there is no args interface for it among the tables above.
inline constexpr IID kNewBrowserVersionAvailableHandler{
    0xf9a2976e, 0xd34e, 0x44fc, {0xad, 0xee, 0x81, 0xb6, 0xb5, 0x7c, 0xa9, 0x14}};
// Made up: a handler that answers it claims to be something it cannot be.
inline constexpr IID kUnrelatedInterface{
    0x5e6b1d2c, 0x1f7a, 0x4c8e, {0x9a, 0x3b, 0x2d, 0x4f, 0x6e, 0x8a, 0x0c, 0x1b}};

}  // namespace webview2_double
