/*
 * Answers the program's questions about an event from values stored when its argument object was
 * made. Getters pass through copyOut, which refuses a null pointer and otherwise copies the value,
 * so the caller owns what it receives. Two kinds also carry something back: a key event collects
 * Handled, and a permission request collects a state. That state is passed on by answerWhenDue,
 * which both the end of the handlers and each completed deferral call.
 */
#include "standin/event_args.h"

#include <nlohmann/json.hpp>

#include "base/wide.h"
#include "standin/strings.h"

namespace standin {

namespace {

// Takes the string getters: for a wstring and an LPWSTR* the template below would deduce two
// different types and drops out. The copy is task memory that the caller frees.
HRESULT copyOut(std::wstring_view text, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = coTaskMemCopy(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Both parameters must deduce the same Value, which is why callers turn a bool into TRUE or FALSE
// and cast a null pointer to its type first.
template <class Value>
HRESULT copyOut(const Value& value, Value* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

}  // namespace

WebMessageReceivedEventArgs::WebMessageReceivedEventArgs(std::wstring source, const std::string& json)
    : source_(std::move(source)), json_(larkon::wide(json)) {
  // With exceptions off, malformed JSON gives a discarded value, which is no string. For the JSON
  // text "text" with its quotes, json_ keeps the quotes and string_ holds the bare word.
  const nlohmann::json value = nlohmann::json::parse(json, nullptr, false);
  isString_ = value.is_string();
  if (isString_) string_ = larkon::wide(value.get<std::string>());
}

HRESULT WebMessageReceivedEventArgs::get_Source(LPWSTR* value) { return copyOut(source_, value); }

HRESULT WebMessageReceivedEventArgs::get_WebMessageAsJson(LPWSTR* value) { return copyOut(json_, value); }

HRESULT WebMessageReceivedEventArgs::TryGetWebMessageAsString(LPWSTR* value) {
  if (!value) return E_POINTER;
  if (!isString_) {
    *value = nullptr;
    return E_INVALIDARG;
  }
  return copyOut(string_, value);
}

HRESULT NavigationCompletedEventArgs::get_IsSuccess(BOOL* isSuccess) {
  return copyOut(isSuccess_ ? TRUE : FALSE, isSuccess);
}

HRESULT NavigationCompletedEventArgs::get_WebErrorStatus(int* webErrorStatus) {
  return copyOut(webErrorStatus_, webErrorStatus);
}

HRESULT NavigationCompletedEventArgs::get_NavigationId(UINT64* navigationId) {
  return copyOut(navigationId_, navigationId);
}

HRESULT PermissionRequestedEventArgs::get_Uri(LPWSTR* uri) { return copyOut(uri_, uri); }

HRESULT PermissionRequestedEventArgs::get_PermissionKind(webview2::PermissionKind* kind) {
  return copyOut(kind_, kind);
}

HRESULT PermissionRequestedEventArgs::get_IsUserInitiated(BOOL* isUserInitiated) {
  return copyOut(userInitiated_ ? TRUE : FALSE, isUserInitiated);
}

HRESULT PermissionRequestedEventArgs::get_State(webview2::PermissionState* state) { return copyOut(state_, state); }

HRESULT PermissionRequestedEventArgs::put_State(webview2::PermissionState state) {
  // The range check relies on default being the lowest state and deny the highest.
  if (state < webview2::permissionStateDefault || state > webview2::permissionStateDeny) return E_INVALIDARG;
  state_ = state;
  return S_OK;
}

HRESULT PermissionRequestedEventArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  if (!deferral) return E_POINTER;
  // An emptied answered_ doubles as the mark that the answer has gone out.
  if (!answered_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);  // already answered
  // Each deferral counted here holds the answer back until its Complete calls deferralCompleted.
  ++openDeferrals_;
  *deferral = new Deferral(this);
  return S_OK;
}

void PermissionRequestedEventArgs::handlersReturned() {
  handlersDone_ = true;
  answerWhenDue();
}

void PermissionRequestedEventArgs::deferralCompleted() {
  --openDeferrals_;
  answerWhenDue();
}

// A deferral completed inside a handler brings the count from 1 to 0, but the answer still waits
// for handlersReturned. One completed later leaves the count at 1 when the handlers return, and
// its Complete then gives the answer.
void PermissionRequestedEventArgs::answerWhenDue() {
  if (!handlersDone_ || openDeferrals_ > 0 || !answered_) return;
  // Moved out before the call, so that a nested call finds nothing left to answer. The explicit
  // null is needed because a moved-from std::function is not guaranteed to be empty.
  const auto answered = std::move(answered_);
  answered_ = nullptr;
  answered(state_);
}

HRESULT ProcessFailedEventArgs::get_ProcessFailedKind(ProcessFailedKind* kind) { return copyOut(kind_, kind); }

HRESULT ProcessFailedEventArgs::get_Reason(ProcessFailedReason* reason) { return copyOut(reason_, reason); }

HRESULT ProcessFailedEventArgs::get_ExitCode(int* exitCode) { return copyOut(exitCode_, exitCode); }

// An allocated empty string, not null, so the caller reads and frees it like any other.
HRESULT ProcessFailedEventArgs::get_ProcessDescription(LPWSTR* description) { return copyOut(L"", description); }

HRESULT ProcessFailedEventArgs::get_FrameInfosForFailedProcess(IUnknown** frames) {
  return copyOut(static_cast<IUnknown*>(nullptr), frames);
}

HRESULT ProcessFailedEventArgs::get_FailureSourceModulePath(LPWSTR* path) { return copyOut(L"", path); }

HRESULT BrowserProcessExitedEventArgs::get_BrowserProcessExitKind(BrowserProcessExitKind* kind) {
  return copyOut(kind_, kind);
}

HRESULT BrowserProcessExitedEventArgs::get_BrowserProcessId(UINT32* processId) {
  return copyOut(processId_, processId);
}

HRESULT AcceleratorKeyPressedEventArgs::get_KeyEventKind(KeyEventKind* kind) { return copyOut(kind_, kind); }

HRESULT AcceleratorKeyPressedEventArgs::get_VirtualKey(UINT* virtualKey) { return copyOut(virtualKey_, virtualKey); }

HRESULT AcceleratorKeyPressedEventArgs::get_KeyEventLParam(INT* lParam) {
  return copyOut(static_cast<INT>(lParam_), lParam);
}

// The fields of a key message's lParam.
HRESULT AcceleratorKeyPressedEventArgs::get_PhysicalKeyStatus(PhysicalKeyStatus* status) {
  // Unsigned, so that the shifts bring in no sign bits. For 0xC01E0001 the repeat count is 1, the
  // scan code 0x1E, the extended and Alt bits are clear, and bits 30 and 31 are set: the key was
  // down before and is being released.
  const auto bits = static_cast<UINT32>(lParam_);
  return copyOut(PhysicalKeyStatus{bits & 0xFFFF, (bits >> 16) & 0xFF, (bits >> 24) & 1 ? TRUE : FALSE,
                                   (bits >> 29) & 1 ? TRUE : FALSE, (bits >> 30) & 1 ? TRUE : FALSE,
                                   (bits >> 31) & 1 ? TRUE : FALSE},
                 status);
}

HRESULT AcceleratorKeyPressedEventArgs::get_Handled(BOOL* handled) { return copyOut(handled_ ? TRUE : FALSE, handled); }

HRESULT AcceleratorKeyPressedEventArgs::put_Handled(BOOL handled) {
  // Any nonzero BOOL counts as true, and a later handler's value replaces an earlier one's.
  handled_ = handled != FALSE;
  return S_OK;
}

HRESULT Deferral::Complete() {
  if (!args_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  // Moving the pointer out makes a second Complete fail, and the local reference keeps the
  // arguments alive while they give their answer.
  const Microsoft::WRL::ComPtr<PermissionRequestedEventArgs> args = std::move(args_);
  args->deferralCompleted();
  return S_OK;
}

}  // namespace standin
