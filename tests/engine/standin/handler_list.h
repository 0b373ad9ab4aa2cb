#pragma once
// The handlers registered for one WebView2 event: each held with a reference until it is removed
// or the list is cleared, invoked in the order they were added.
//
//   HandlerList<webview2::ICoreWebView2NavigationCompletedEventHandler> navigationCompleted_;
//   navigationCompleted_.add(handler, &token);
//   navigationCompleted_.invoke(webView, args);
#include <wrl/client.h>

#include <utility>
#include <vector>

#include <eventtoken.h>

namespace standin {

template <class Handler>
class HandlerList {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    token->value = ++lastToken_;
    entries_.emplace_back(token->value, handler);
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    std::erase_if(entries_, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }
  // A handler may add or remove handlers while it runs: the ones registered now are called.
  template <class... Arguments>
  void invoke(Arguments... arguments) const {
    const std::vector<std::pair<__int64, Microsoft::WRL::ComPtr<Handler>>> snapshot = entries_;
    for (const auto& entry : snapshot) static_cast<void>(entry.second->Invoke(arguments...));
  }
  void clear() { entries_.clear(); }

 private:
  __int64 lastToken_ = 0;
  std::vector<std::pair<__int64, Microsoft::WRL::ComPtr<Handler>>> entries_;
};

}  // namespace standin
