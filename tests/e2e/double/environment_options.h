#pragma once
// The caller's environment options, read as a runtime reads them: through the getters of
// ICoreWebView2EnvironmentOptions, asked for by QueryInterface on what the entry point got.
#include <windows.h>
#include <unknwn.h>

#include <string>

namespace webview2_double {

// The log line of what the options give:
//   options verdict=ok AdditionalBrowserArguments="--disable-quic" Language=null
//   TargetCompatibleBrowserVersion="95.0.1020.30" AllowSingleSignOnUsingOSPrimaryAccount=0
// A getter that fails gives error:<hex8> for its value; an object that does not answer the
// interface (verdict bad-iid) gives nothing more. A string that is not a block CoTaskMemAlloc gave
// during the getter's call is logged as a VIOLATION and not freed.
std::string readEnvironmentOptions(IUnknown* options);

}  // namespace webview2_double
