/*
 * Backs the option getters and setters: the three string properties go through handOut and store,
 * which share the rule that an empty optional stands for no value and travels as a null pointer,
 * while the single sign-on flag is copied directly.
 */
#include "window/webview2/environment_options.h"

#include "base/win/co_task_mem.h"

namespace larkon {

namespace {

// Only a missing value gives null: a stored L"" still goes through coTaskMemCopy, so the caller
// can tell the two apart.
HRESULT handOut(const std::optional<std::wstring>& stored, LPWSTR* value) {
  if (!value) return E_POINTER;
  if (!stored) {
    *value = nullptr;
    return S_OK;
  }
  *value = coTaskMemCopy(*stored);
  return *value ? S_OK : E_OUTOFMEMORY;
}

HRESULT store(std::optional<std::wstring>& stored, LPCWSTR value) {
  // The conditional guards the std::wstring constructor, which must not be given a null pointer.
  stored = value ? std::optional<std::wstring>(value) : std::nullopt;
  return S_OK;
}

}  // namespace

HRESULT EnvironmentOptions::get_AdditionalBrowserArguments(LPWSTR* value) {
  return handOut(additionalBrowserArguments_, value);
}
HRESULT EnvironmentOptions::put_AdditionalBrowserArguments(LPCWSTR value) {
  return store(additionalBrowserArguments_, value);
}
HRESULT EnvironmentOptions::get_Language(LPWSTR* value) { return handOut(language_, value); }
HRESULT EnvironmentOptions::put_Language(LPCWSTR value) { return store(language_, value); }
HRESULT EnvironmentOptions::get_TargetCompatibleBrowserVersion(LPWSTR* value) {
  return handOut(targetCompatibleBrowserVersion_, value);
}
HRESULT EnvironmentOptions::put_TargetCompatibleBrowserVersion(LPCWSTR value) {
  return store(targetCompatibleBrowserVersion_, value);
}
HRESULT EnvironmentOptions::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
  if (!allow) return E_POINTER;
  *allow = allowSingleSignOn_;
  return S_OK;
}
HRESULT EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) {
  allowSingleSignOn_ = allow;
  return S_OK;
}

}  // namespace larkon
