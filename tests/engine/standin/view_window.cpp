/*
 * Shows the engine's pictures in a child window and turns that window's mouse, wheel and keyboard
 * messages into messages on the link. A "frame" event names a file and a place in it: the file is
 * mapped if its name has changed, the place is recorded and the window invalidated, and the next
 * WM_PAINT copies the pixels straight from the mapping. Window messages find their object through
 * a pointer stored in the window's user data. The frame callback and that pointer are both bare,
 * so the destructor must detach them before the members go.
 */
#include "standin/view_window.h"

#include <windowsx.h>

#include "base/wide.h"
#include "standin/dll_module.h"
#include "standin/strings.h"

namespace standin {

namespace {

constexpr wchar_t windowClassName[] = L"LarkonEngineView";

// The DevTools protocol's modifier bits.
int modifiers() {
  // A negative GetKeyState means the key is down, as of the message being handled. Bits add up:
  // Ctrl with Shift gives 2 + 8 = 10.
  int bits = 0;
  if (GetKeyState(VK_MENU) < 0) bits |= 1;
  if (GetKeyState(VK_CONTROL) < 0) bits |= 2;
  if (GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0) bits |= 4;
  if (GetKeyState(VK_SHIFT) < 0) bits |= 8;
  return bits;
}

// The DevTools protocol's pressed-buttons bits from a mouse message's key flags.
int buttons(WPARAM keys) {
  // The MK_ flags have other values than the protocol's bits, so each is translated: left and
  // middle held together give 1 + 4 = 5.
  return ((keys & MK_LBUTTON) ? 1 : 0) | ((keys & MK_RBUTTON) ? 2 : 0) | ((keys & MK_MBUTTON) ? 4 : 0);
}

// The macros keep the sign. During a captured drag the pointer can be left of the window, and x =
// -5 read with LOWORD would become 65531.
POINT clientPoint(LPARAM position) { return {GET_X_LPARAM(position), GET_Y_LPARAM(position)}; }

}  // namespace

ViewWindow::ViewWindow(HWND parent, std::shared_ptr<EngineLink> link) : link_(std::move(link)) {
  // Registered once for all views, by the first one constructed.
  static const ATOM windowClass = [] {
    WNDCLASSW windowClassInfo{};
    // Without this style Windows sends no double-click messages, and the second press would go out
    // as another single click.
    windowClassInfo.style = CS_DBLCLKS;
    windowClassInfo.lpfnWndProc = &ViewWindow::windowProcedure;
    windowClassInfo.hInstance = dllModule();
    windowClassInfo.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClassInfo.lpszClassName = windowClassName;
    return RegisterClassW(&windowClassInfo);
  }();
  static_cast<void>(windowClass);
  // No size until the program sets the bounds, as with WebView2.
  window_ = CreateWindowExW(0, windowClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent,
                            nullptr, dllModule(), this);
  link_->on("frame", [this](const Json& event) { frameArrived(event); });
}

ViewWindow::~ViewWindow() {
  // The callback holds a bare this, so it goes first. DestroyWindow then sends its last messages
  // to handleMessage while link_ and the other members still exist.
  link_->on("frame", {});
  DestroyWindow(window_);
  unmapFrameFile();
}

void ViewWindow::setBounds(const RECT& bounds) {
  // Edges become a size: {10, 20, 110, 70} is 100 by 50 at (10, 20). A changed size comes back as
  // WM_SIZE, which is what tells the engine.
  SetWindowPos(window_, nullptr, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void ViewWindow::setVisible(bool visible) { ShowWindow(window_, visible ? SW_SHOWNA : SW_HIDE); }

void ViewWindow::setParent(HWND parent) { SetParent(window_, parent); }

void ViewWindow::focus() { SetFocus(window_); }

LRESULT CALLBACK ViewWindow::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // This arrives inside CreateWindowExW, before the constructor has its return value. window_ is
  // set here because handleMessage already uses it for the messages that follow during creation.
  if (message == WM_NCCREATE) {
    auto* view = static_cast<ViewWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    view->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
  }
  auto* view = reinterpret_cast<ViewWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // view was read above, so this last message is still handled by the object; later ones get the
  // default procedure.
  if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  return view ? view->handleMessage(message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT ViewWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // painted whole in WM_PAINT
    case WM_SIZE:
      link_->send({{"op", "resize"}, {"width", LOWORD(lParam)}, {"height", HIWORD(lParam)}});
      return 0;
    case WM_GETDLGCODE:
      // Keeps a dialog-style message loop from taking Tab, the arrows, Enter and Escape for
      // itself.
      return DLGC_WANTALLKEYS | DLGC_WANTCHARS;
    case WM_MOUSEMOVE:
      sendMouse("move", clientPoint(lParam), wParam, "none", 0);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK: {
      // Windows replaces the second press of a double click with the DBLCLK message, so it is sent
      // as a "down" with a click count of 2.
      const bool twice = message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK;
      const char* button = (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK)   ? "left"
                           : (message == WM_RBUTTONDOWN || message == WM_RBUTTONDBLCLK) ? "right"
                                                                                        : "middle";
      // A click does not give a child window the keyboard focus by itself.
      SetFocus(window_);
      // With the capture, moves and the release still arrive when a drag leaves the window.
      SetCapture(window_);
      sendMouse("down", clientPoint(lParam), wParam, button, twice ? 2 : 1);
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      const char* button = message == WM_LBUTTONUP ? "left" : message == WM_RBUTTONUP ? "right" : "middle";
      // wParam tells which buttons remain down. With left and right pressed, releasing left keeps
      // the capture until right is up too.
      if (!(wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) ReleaseCapture();
      sendMouse("up", clientPoint(lParam), wParam, button, 1);
      return 0;
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      POINT at = clientPoint(lParam);  // screen coordinates in wheel messages
      ScreenToClient(window_, &at);
      // The delta is signed: one notch is 120 away from the user and -120 towards them.
      const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
      sendMouse("wheel", at, GET_KEYSTATE_WPARAM(wParam), "none", 0, message == WM_MOUSEHWHEEL ? delta : 0,
                message == WM_MOUSEWHEEL ? delta : 0);
      return 0;
    }
    case WM_KEYDOWN:
      sendKey("down", wParam, lParam);
      return 0;
    case WM_KEYUP:
      sendKey("up", wParam, lParam);
      return 0;
    case WM_CHAR:
      sendCharacter(static_cast<wchar_t>(wParam));
      return 0;
    default:
      // System keys (Alt+F4 and the like) and the rest as any window has them.
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

void ViewWindow::sendMouse(const char* action, POINT at, WPARAM keys, const char* button, int clickCount, int deltaX,
                           int deltaY) {
  link_->send({{"op", "input"},
               {"event",
                {{"type", "mouse"}, {"action", action}, {"x", at.x}, {"y", at.y}, {"button", button},
                 {"buttons", buttons(keys)}, {"clickCount", clickCount}, {"modifiers", modifiers()},
                 {"deltaX", deltaX}, {"deltaY", deltaY}}}});
}

void ViewWindow::sendKey(const char* action, WPARAM virtualKey, LPARAM flags) {
  // Bit 30 says the key was already down before the message. It is set in every WM_KEYUP as well,
  // so only a "down" may count as a repeat.
  const bool repeat = (flags & (1 << 30)) != 0 && std::string_view(action) == "down";
  link_->send({{"op", "input"},
               {"event",
                {{"type", "key"}, {"action", action}, {"vk", virtualKey}, {"repeat", repeat},
                 {"modifiers", modifiers()}}}});
}

// Characters as typed; control characters other than Enter's are left to the key events, as
// Chromium does, and a surrogate pair is sent as one character.
void ViewWindow::sendCharacter(wchar_t unit) {
  // WM_CHAR brings one UTF-16 unit at a time. U+1F600 comes as D83D, kept here without sending,
  // then DE00, which completes the text.
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    highSurrogate_ = unit;
    return;
  }
  std::wstring text;
  if (unit >= 0xDC00 && unit <= 0xDFFF && highSurrogate_) text += highSurrogate_;
  // Cleared by whatever unit follows, so a stale first half cannot join a later character.
  highSurrogate_ = 0;
  if (unit < 0x20 && unit != L'\r') return;
  text += unit;
  link_->send({{"op", "input"},
               {"event", {{"type", "key"}, {"action", "char"}, {"text", larkon::narrow(text)}, {"modifiers", modifiers()}}}});
}

void ViewWindow::frameArrived(const Json& event) {
  const std::string file = textMember(event, "file");
  // The file is mapped again only when its name changes. A failed mapping drops the event without
  // a "frameShown" reply.
  if (file != mappedPath_ && !mapFrameFile(file)) return;
  const Frame frame{static_cast<size_t>(numberMember(event, "offset")),
                    static_cast<LONG>(numberMember(event, "width")), static_cast<LONG>(numberMember(event, "height"))};
  const size_t bytes = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4;
  // Keeps paint from reading beyond the mapping: 1320 by 860 at 4 bytes a pixel needs 4,540,800
  // bytes after the offset. With nothing mapped the file size is 0, so no frame passes.
  if (frame.width <= 0 || frame.height <= 0 || frame.offset + bytes > frameFileSize_) return;
  frame_ = frame;
  InvalidateRect(window_, nullptr, FALSE);
  // Sent once the frame is recorded; the painting itself follows with WM_PAINT.
  link_->send({{"op", "frameShown"}, {"sequence", numberMember(event, "sequence")}});
}

bool ViewWindow::mapFrameFile(const std::string& unixPath) {
  // Unmapping first means a failure below leaves no path and no frame: the window paints white and
  // the next event tries again.
  unmapFrameFile();
  const std::optional<std::wstring> path = windowsPath(unixPath);
  if (!path) return false;
  // The sharing flags let the engine host keep the file open for writing, or delete it, while it
  // is mapped here.
  const HANDLE file = CreateFileW(path->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  mapping_ = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  // The mapping keeps the file open by itself.
  CloseHandle(file);
  if (!mapping_) return false;
  frameBytes_ = static_cast<const unsigned char*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0));
  if (!frameBytes_) {
    unmapFrameFile();
    return false;
  }
  frameFileSize_ = static_cast<size_t>(size.QuadPart);
  // Recorded only after success, since frameArrived takes an equal path to mean that the view is
  // usable.
  mappedPath_ = unixPath;
  return true;
}

// Works from any half-finished state, as each handle is tested. Clearing frame_ with the view
// stops paint from using an offset into memory that is gone.
void ViewWindow::unmapFrameFile() {
  if (frameBytes_) UnmapViewOfFile(frameBytes_);
  if (mapping_) CloseHandle(mapping_);
  frameBytes_ = nullptr;
  mapping_ = nullptr;
  frameFileSize_ = 0;
  mappedPath_.clear();
  frame_ = {};
}

// The frame at the top left, white beyond it (until a frame of the new size arrives).
void ViewWindow::paint() {
  // BeginPaint also validates the window; without it WM_PAINT would keep coming.
  PAINTSTRUCT paintInfo;
  const HDC dc = BeginPaint(window_, &paintInfo);
  RECT client{};
  GetClientRect(window_, &client);
  const LONG width = frame_.width;
  const LONG height = frame_.height;
  if (width > 0 && frameBytes_) {
    BITMAPINFO bitmap{};
    bitmap.bmiHeader.biSize = sizeof bitmap.bmiHeader;
    bitmap.bmiHeader.biWidth = width;
    bitmap.bmiHeader.biHeight = -height;  // top row first
    bitmap.bmiHeader.biPlanes = 1;
    bitmap.bmiHeader.biBitCount = 32;
    bitmap.bmiHeader.biCompression = BI_RGB;
    // Copied one to one, never scaled, so a frame larger than the window is clipped.
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                      static_cast<UINT>(height), frameBytes_ + frame_.offset, &bitmap, DIB_RGB_COLORS);
  }
  const auto white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  // The two rectangles do not overlap. An 800 by 600 frame in a 1000 by 700 window leaves x 800 to
  // 1000 at full height, and y 600 to 700 under the frame. Without a frame, the first covers the
  // whole window.
  const RECT right{width, 0, client.right, client.bottom};
  const RECT below{0, height, width, client.bottom};
  if (right.left < right.right) FillRect(dc, &right, white);
  if (below.top < below.bottom) FillRect(dc, &below, white);
  EndPaint(window_, &paintInfo);
  // Reported once in the object's life, after the pixels are drawn.
  if (width > 0 && !framePainted_) {
    framePainted_ = true;
    link_->send({{"op", "mark"}, {"what", "first-frame-painted"}});
  }
}

}  // namespace standin
