/*
 * Holds the data that event handlers read, giving strings out as copies. A permission request also
 * collects a decision: handlers may change state_, and the answer is held back until they have all
 * returned and every deferral taken has completed. answered_ is then called once with the state at
 * that moment, and being empty afterwards it marks the request as answered.
 */
#include "standin/event_args.h"

#include <nlohmann/json.hpp>

#include "base/wide.h"
#include "standin/strings.h"

namespace standin {

namespace {

// The copy belongs to the caller, who frees it with CoTaskMemFree as for other WebView2 strings.
HRESULT copyOut(std::wstring_view text, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = coTaskMemCopy(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

WebMessageReceivedEventArgs::WebMessageReceivedEventArgs(std::wstring source, const std::string& json)
    : source_(std::move(source)), json_(larkon::wide(json)) {
  // Parsed without exceptions: malformed text just counts as no string. The JSON "hi", quotes
  // included, gives the string hi, while {"a":1} leaves isString_ false and is available as JSON
  // only.
  const nlohmann::json value = nlohmann::json::parse(json, nullptr, false);
  isString_ = value.is_string();
  if (isString_) string_ = larkon::wide(value.get<std::string>());
}

HRESULT WebMessageReceivedEventArgs::get_Source(LPWSTR* value) { return copyOut(source_, value); }

HRESULT WebMessageReceivedEventArgs::get_WebMessageAsJson(LPWSTR* value) { return copyOut(json_, value); }

HRESULT WebMessageReceivedEventArgs::TryGetWebMessageAsString(LPWSTR* value) {
  if (!value) return E_POINTER;
  // The out pointer is cleared too, so a caller that frees it regardless of the result does no
  // harm.
  if (!isString_) {
    *value = nullptr;
    return E_INVALIDARG;
  }
  return copyOut(string_, value);
}

HRESULT NavigationCompletedEventArgs::get_IsSuccess(BOOL* isSuccess) {
  if (!isSuccess) return E_POINTER;
  *isSuccess = isSuccess_ ? TRUE : FALSE;
  return S_OK;
}

HRESULT NavigationCompletedEventArgs::get_WebErrorStatus(int* webErrorStatus) {
  if (!webErrorStatus) return E_POINTER;
  *webErrorStatus = webErrorStatus_;
  return S_OK;
}

HRESULT NavigationCompletedEventArgs::get_NavigationId(UINT64* navigationId) {
  if (!navigationId) return E_POINTER;
  *navigationId = navigationId_;
  return S_OK;
}

HRESULT PermissionRequestedEventArgs::get_Uri(LPWSTR* uri) { return copyOut(uri_, uri); }

HRESULT PermissionRequestedEventArgs::get_PermissionKind(webview2::PermissionKind* kind) {
  if (!kind) return E_POINTER;
  *kind = kind_;
  return S_OK;
}

HRESULT PermissionRequestedEventArgs::get_IsUserInitiated(BOOL* isUserInitiated) {
  if (!isUserInitiated) return E_POINTER;
  *isUserInitiated = userInitiated_ ? TRUE : FALSE;
  return S_OK;
}

HRESULT PermissionRequestedEventArgs::get_State(webview2::PermissionState* state) {
  if (!state) return E_POINTER;
  *state = state_;
  return S_OK;
}

HRESULT PermissionRequestedEventArgs::put_State(webview2::PermissionState state) {
  // A range check, which relies on the default state being the lowest value and deny the highest.
  if (state < webview2::permissionStateDefault || state > webview2::permissionStateDeny) return E_INVALIDARG;
  state_ = state;
  return S_OK;
}

HRESULT PermissionRequestedEventArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  if (!deferral) return E_POINTER;
  if (!answered_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);  // already answered
  // Counted here and taken off by deferralCompleted; the answer waits while the count is above 0.
  ++openDeferrals_;
  *deferral = new Deferral(this);
  return S_OK;
}

// To be called after the last handler has returned; until then no answer is given, even if all
// deferrals are complete.
void PermissionRequestedEventArgs::handlersReturned() {
  handlersDone_ = true;
  answerWhenDue();
}

void PermissionRequestedEventArgs::deferralCompleted() {
  --openDeferrals_;
  answerWhenDue();
}

void PermissionRequestedEventArgs::answerWhenDue() {
  // If a handler takes one deferral and returns, the count is 1 and nothing happens until Complete
  // brings it to 0. If it calls Complete before returning, the count is 0 but handlersDone_ is
  // still false, and handlersReturned gives the answer.
  if (!handlersDone_ || openDeferrals_ > 0 || !answered_) return;
  const auto answered = std::move(answered_);
  // Cleared explicitly, since a moved-from std::function need not be empty, and before the call,
  // so that coming back here from the callback cannot answer twice.
  answered_ = nullptr;
  answered(state_);
}

HRESULT Deferral::Complete() {
  if (!args_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  // Moving the reference out makes a second Complete fail, so one deferral lowers the count only
  // once. The local reference keeps the arguments alive during the call.
  const Microsoft::WRL::ComPtr<PermissionRequestedEventArgs> args = std::move(args_);
  args->deferralCompleted();
  return S_OK;
}

}  // namespace standin
