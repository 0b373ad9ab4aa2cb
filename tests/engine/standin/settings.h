#pragma once
// The web view's settings: kept and read back. The engine behaves the same whatever they say:
// headless Chromium has no context menu and no developer tools window to open, so both stay off
// in effect; scripts, web messages, script dialogs and the status bar stay as they were.
//
//   settings->put_AreDevToolsEnabled(FALSE);
//   BOOL enabled;
//   settings->get_AreDevToolsEnabled(&enabled);   // FALSE
#include "standin/com_object.h"
#include "window/webview2/webview2.h"

namespace standin {

class Settings final : public ComObject<Settings, larkon::webview2::ICoreWebView2Settings> {
 public:
  HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) override { return read(scriptEnabled_, value); }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) override { return write(scriptEnabled_, value); }
  HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) override { return read(webMessageEnabled_, value); }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) override { return write(webMessageEnabled_, value); }
  HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) override {
    return read(scriptDialogsEnabled_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) override {
    return write(scriptDialogsEnabled_, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) override { return read(statusBarEnabled_, value); }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override { return write(statusBarEnabled_, value); }
  HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) override { return read(devToolsEnabled_, value); }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override { return write(devToolsEnabled_, value); }
  HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) override {
    return read(contextMenusEnabled_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override {
    return write(contextMenusEnabled_, value);
  }

 private:
  static HRESULT read(bool setting, BOOL* value) {
    if (!value) return E_POINTER;
    *value = setting ? TRUE : FALSE;
    return S_OK;
  }
  static HRESULT write(bool& setting, BOOL value) {
    setting = value != FALSE;
    return S_OK;
  }

  bool scriptEnabled_ = true;
  bool webMessageEnabled_ = true;
  bool scriptDialogsEnabled_ = true;
  bool statusBarEnabled_ = true;
  bool devToolsEnabled_ = true;
  bool contextMenusEnabled_ = true;
};

}  // namespace standin
