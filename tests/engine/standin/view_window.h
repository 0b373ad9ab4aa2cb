#pragma once
// The web view's window: a child of the program's window at the controller's bounds, showing the
// engine's frames and sending the mouse, wheel and keyboard input it gets to the page, with the
// browser's own keys (F5 and Ctrl+R reload). The frames stay in the engine host's frame file,
// mapped here read-only: the program's process paints from them but holds no copy (as with
// WebView2, whose browser process draws the page).
//
// The window runs on a thread of its own, as the runtime's page window belongs to the browser's
// process: its messages never pass the program's message loop (whose dialog step would hand the
// characters typed to an ANSI window procedure, which loses every one outside the ANSI code page),
// and its picture does not wait for the program's thread. Everything else stays on the thread that
// made it, the program's UI thread: the calls on it, the engine host's link, and the program's say
// on each accelerator key (asked there, synchronously, before the key goes on, as the runtime asks
// with AcceleratorKeyPressed).
//
//   ViewWindow view(parentWindow, link, [](const KeyMessage& key) { return handledByProgram(key); });
//   view.setBounds({0, 0, 1320, 860});   // the engine's viewport follows
//   view.focus();
#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/win/unique_handle.h"
#include "standin/engine_link.h"
#include "standin/interfaces.h"

namespace standin {

struct KeyMessage {
  KeyEventKind kind;
  UINT virtualKey;
  LPARAM lParam;
};

class ViewWindow {
 public:
  // Runs on the UI thread; true when the program handled the key, which then goes no further.
  using AcceleratorKeyFilter = std::function<bool(const KeyMessage&)>;

  ViewWindow(HWND parent, std::shared_ptr<EngineLink> link, AcceleratorKeyFilter acceleratorKey);
  ViewWindow(const ViewWindow&) = delete;
  ViewWindow& operator=(const ViewWindow&) = delete;
  ~ViewWindow();  // the window goes from the screen, its thread ends

  void setBounds(const RECT& bounds);
  void setVisible(bool visible);
  void setParent(HWND parent);
  void focus();
  // The page's copy onto the Windows clipboard.
  void putOnClipboard(const std::wstring& text);

 private:
  struct Frame {
    std::string file;
    size_t offset = 0;
    LONG width = 0;
    LONG height = 0;
    std::int64_t sequence = 0;
  };

  // The UI thread's side.
  static LRESULT CALLBACK relayProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void frameArrived(const Json& event);
  void sendQueued();

  // The window's thread.
  static DWORD WINAPI threadMain(void* self);
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT keyMessage(UINT message, WPARAM virtualKey, LPARAM flags);
  void toHost(Json message);
  void showPendingFrame();
  bool mapFrameFile(const std::string& unixPath);
  void unmapFrameFile();
  void paint();
  void sendMouse(const char* action, POINT at, WPARAM keys, const char* button, int clickCount, int deltaX = 0,
                 int deltaY = 0);
  void sendKey(const char* action, WPARAM virtualKey, LPARAM flags);
  void sendCharacter(wchar_t unit);

  std::shared_ptr<EngineLink> link_;
  AcceleratorKeyFilter acceleratorKey_;
  HWND parent_;
  HWND relay_ = nullptr;     // the UI thread's message window, for what comes from the window's thread
  HWND window_ = nullptr;    // set by the window's thread before the constructor returns
  DWORD threadId_ = 0;
  larkon::UniqueHandle thread_;
  larkon::UniqueHandle created_;

  // Between the two threads.
  std::mutex mutex_;
  std::optional<Frame> pendingFrame_;
  std::vector<Json> outbox_;
  bool sendPosted_ = false;
  bool closing_ = false;

  // The window's thread only.
  std::string mappedPath_;
  HANDLE mapping_ = nullptr;
  const unsigned char* frameBytes_ = nullptr;
  size_t frameFileSize_ = 0;
  Frame frame_;
  bool framePainted_ = false;
  wchar_t highSurrogate_ = 0;
};

}  // namespace standin
