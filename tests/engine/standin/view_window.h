#pragma once
// The web view's window: a child of the program's window at the controller's bounds, showing the
// engine's frames and sending the mouse, wheel and keyboard input it gets to the page. The frames
// stay in the engine host's frame file, mapped here read-only: the program's process paints from
// them but holds no copy (as with WebView2, whose browser process draws the page).
//
//   ViewWindow view(parentWindow, link);
//   view.setBounds({0, 0, 1320, 860});   // the engine's viewport follows
//   view.focus();
#include <windows.h>

#include <memory>
#include <string>

#include "standin/engine_link.h"

namespace standin {

class ViewWindow {
 public:
  ViewWindow(HWND parent, std::shared_ptr<EngineLink> link);
  ViewWindow(const ViewWindow&) = delete;
  ViewWindow& operator=(const ViewWindow&) = delete;
  ~ViewWindow();

  void setBounds(const RECT& bounds);
  void setVisible(bool visible);
  void setParent(HWND parent);
  void focus();

 private:
  struct Frame {
    size_t offset = 0;
    LONG width = 0;
    LONG height = 0;
  };

  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void frameArrived(const Json& event);
  bool mapFrameFile(const std::string& unixPath);
  void unmapFrameFile();
  void paint();
  void sendMouse(const char* action, POINT at, WPARAM keys, const char* button, int clickCount, int deltaX = 0,
                 int deltaY = 0);
  void sendKey(const char* action, WPARAM virtualKey, LPARAM flags);
  void sendCharacter(wchar_t unit);

  HWND window_ = nullptr;
  std::shared_ptr<EngineLink> link_;
  std::string mappedPath_;
  HANDLE mapping_ = nullptr;
  const unsigned char* frameBytes_ = nullptr;
  size_t frameFileSize_ = 0;
  Frame frame_;
  bool framePainted_ = false;
  wchar_t highSurrogate_ = 0;
};

}  // namespace standin
