#include "standin/view_window.h"

#include <windowsx.h>

#include <initializer_list>

#include "base/wide.h"
#include "standin/clipboard.h"
#include "standin/dll_module.h"
#include "standin/message_window.h"
#include "standin/strings.h"

namespace standin {

namespace {

constexpr wchar_t windowClassName[] = L"LarkonEngineView";
constexpr wchar_t relayClassName[] = L"LarkonEngineViewRelay";

// To the window's thread.
constexpr UINT frameMessage = WM_APP + 1;
// To the UI thread's relay window.
constexpr UINT sendMessage = WM_APP + 1;
constexpr UINT acceleratorKeyMessage = WM_APP + 2;

// How long the window's thread waits for the program's answer on an accelerator key; a program
// thread that does not answer in time lets the key go on.
constexpr UINT acceleratorKeyPatience = 5000;

// Waits until one of the handles is signalled, serving the messages other threads send to this
// one meanwhile (the window's creation and destruction tell the parent, on this thread), and
// nothing else: posted messages wait for the program's own loop.
void waitServingSentMessages(std::initializer_list<HANDLE> handles) {
  const DWORD count = static_cast<DWORD>(handles.size());
  while (MsgWaitForMultipleObjectsEx(count, handles.begin(), INFINITE, QS_SENDMESSAGE, 0) == WAIT_OBJECT_0 + count) {
    MSG message;
    static_cast<void>(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE));
  }
}

bool isDown(int virtualKey) { return GetKeyState(virtualKey) < 0; }

// The DevTools protocol's modifier bits.
int modifiers() {
  int bits = 0;
  if (isDown(VK_MENU)) bits |= 1;
  if (isDown(VK_CONTROL)) bits |= 2;
  if (isDown(VK_LWIN) || isDown(VK_RWIN)) bits |= 4;
  if (isDown(VK_SHIFT)) bits |= 8;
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

bool isModifierKey(WPARAM virtualKey) {
  switch (virtualKey) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_LSHIFT: case VK_RSHIFT: case VK_LCONTROL:
    case VK_RCONTROL: case VK_LMENU: case VK_RMENU: case VK_LWIN: case VK_RWIN:
      return true;
    default:
      return false;
  }
}

// What the runtime offers the program first: a key pressed with Ctrl or Alt held, or one that
// types no character, and Escape; never a modifier key itself.
bool isAcceleratorKey(WPARAM virtualKey) {
  if (isModifierKey(virtualKey)) return false;
  return virtualKey == VK_ESCAPE || isDown(VK_CONTROL) || isDown(VK_MENU) ||
         MapVirtualKeyW(static_cast<UINT>(virtualKey), MAPVK_VK_TO_CHAR) == 0;
}

// The browser's reload keys, as the runtime has them by default: F5 and Ctrl+R; Ctrl+F5, Shift+F5
// and Ctrl+Shift+R bypass the cache. Nothing for other keys.
std::optional<bool> reloadBypassingCache(WPARAM virtualKey) {
  if (isDown(VK_MENU)) return std::nullopt;
  if (virtualKey == VK_F5) return isDown(VK_CONTROL) || isDown(VK_SHIFT);
  if (virtualKey == 'R' && isDown(VK_CONTROL)) return isDown(VK_SHIFT);
  return std::nullopt;
}

// The keys with which the page pastes: Ctrl+V (also with Shift) and Shift+Insert.
bool isPasteKey(WPARAM virtualKey) {
  if (isDown(VK_MENU)) return false;
  return (virtualKey == 'V' && isDown(VK_CONTROL)) ||
         (virtualKey == VK_INSERT && isDown(VK_SHIFT) && !isDown(VK_CONTROL));
}

}  // namespace

ViewWindow::ViewWindow(HWND parent, std::shared_ptr<EngineLink> link, AcceleratorKeyFilter acceleratorKey)
    : link_(std::move(link)), acceleratorKey_(std::move(acceleratorKey)), parent_(parent) {
  relay_ = messageWindow(relayClassName, &ViewWindow::relayProcedure, this);
  created_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  thread_.reset(CreateThread(nullptr, 0, &ViewWindow::threadMain, this, 0, &threadId_));
  if (thread_ && created_) waitServingSentMessages({created_.get(), thread_.get()});
  link_->on("frame", [this](const Json& event) { frameArrived(event); });
}

ViewWindow::~ViewWindow() {
  link_->on("frame", {});
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;  // the program is not asked about keys any more
  }
  if (thread_) {
    static_cast<void>(PostThreadMessageW(threadId_, WM_QUIT, 0, 0));
    waitServingSentMessages({thread_.get()});
  }
  DestroyWindow(relay_);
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

void ViewWindow::putOnClipboard(const std::wstring& text) { static_cast<void>(putClipboardText(relay_, text)); }

LRESULT CALLBACK ViewWindow::relayProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* view = reinterpret_cast<ViewWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (view && message == sendMessage) {
    view->sendQueued();
    return 0;
  }
  if (view && message == acceleratorKeyMessage) {
    {
      const std::lock_guard lock(view->mutex_);
      if (view->closing_) return FALSE;
    }
    return view->acceleratorKey_(*reinterpret_cast<const KeyMessage*>(lParam)) ? TRUE : FALSE;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void ViewWindow::frameArrived(const Json& event) {
  {
    const std::lock_guard lock(mutex_);
    pendingFrame_ = Frame{textMember(event, "file"), static_cast<size_t>(numberMember(event, "offset")),
                          static_cast<LONG>(numberMember(event, "width")),
                          static_cast<LONG>(numberMember(event, "height")), numberMember(event, "sequence")};
  }
  PostMessageW(window_, frameMessage, 0, 0);
}

void ViewWindow::sendQueued() {
  std::vector<Json> messages;
  {
    const std::lock_guard lock(mutex_);
    messages.swap(outbox_);
    sendPosted_ = false;
  }
  for (const Json& message : messages) link_->send(message);
}

DWORD WINAPI ViewWindow::threadMain(void* self) {
  auto* view = static_cast<ViewWindow*>(self);
  static const ATOM windowClass = [] {
    WNDCLASSW windowClassInfo{};
    windowClassInfo.style = CS_DBLCLKS;
    windowClassInfo.lpfnWndProc = &ViewWindow::windowProcedure;
    windowClassInfo.hInstance = dllModule();
    windowClassInfo.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClassInfo.lpszClassName = windowClassName;
    return RegisterClassW(&windowClassInfo);
  }();
  static_cast<void>(windowClass);
  // No size until the program sets the bounds, as with WebView2.
  const HWND window = CreateWindowExW(0, windowClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                                      view->parent_, nullptr, dllModule(), view);
  SetEvent(view->created_.get());
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Gone already when the program destroyed its window first.
  if (IsWindow(window)) DestroyWindow(window);
  view->unmapFrameFile();
  return 0;
}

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
    case frameMessage:
      showPendingFrame();
      return 0;
    case WM_PAINT:
      paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // painted whole in WM_PAINT
    case WM_SIZE:
      toHost({{"op", "resize"}, {"width", LOWORD(lParam)}, {"height", HIWORD(lParam)}});
      return 0;
    case WM_GETDLGCODE:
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
      const bool twice = message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK;
      const char* button = (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK)   ? "left"
                           : (message == WM_RBUTTONDOWN || message == WM_RBUTTONDBLCLK) ? "right"
                                                                                        : "middle";
      SetFocus(window_);
      SetCapture(window_);
      sendMouse("down", clientPoint(lParam), wParam, button, twice ? 2 : 1);
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      const char* button = message == WM_LBUTTONUP ? "left" : message == WM_RBUTTONUP ? "right" : "middle";
      if (!(wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) ReleaseCapture();
      sendMouse("up", clientPoint(lParam), wParam, button, 1);
      return 0;
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      POINT at = clientPoint(lParam);  // screen coordinates in wheel messages
      ScreenToClient(window_, &at);
      const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
      sendMouse("wheel", at, GET_KEYSTATE_WPARAM(wParam), "none", 0, message == WM_MOUSEHWHEEL ? delta : 0,
                message == WM_MOUSEWHEEL ? delta : 0);
      return 0;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      return keyMessage(message, wParam, lParam);
    case WM_CHAR:
      sendCharacter(static_cast<wchar_t>(wParam));
      return 0;
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

// Accelerator keys go to the program first; what it handles goes no further. Then a key goes to
// the page and to the browser's own keys, a system key (Alt+..., F10) to Windows (Alt+F4 closes
// the program's window), not the page.
LRESULT ViewWindow::keyMessage(UINT message, WPARAM virtualKey, LPARAM flags) {
  const bool system = message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
  const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  if (isAcceleratorKey(virtualKey)) {
    const KeyMessage key{system ? (down ? systemKeyDown : systemKeyUp) : (down ? keyDown : keyUp),
                         static_cast<UINT>(virtualKey), flags};
    DWORD_PTR handled = FALSE;
    if (SendMessageTimeoutW(relay_, acceleratorKeyMessage, 0, reinterpret_cast<LPARAM>(&key), SMTO_NORMAL,
                            acceleratorKeyPatience, &handled) && handled) {
      return 0;
    }
  }
  if (system) return DefWindowProcW(window_, message, virtualKey, flags);
  sendKey(down ? "down" : "up", virtualKey, flags);
  const bool repeat = (flags & (1 << 30)) != 0;
  if (down && !repeat) {
    if (const std::optional<bool> bypassCache = reloadBypassingCache(virtualKey)) {
      toHost({{"op", "reload"}, {"ignoreCache", *bypassCache}});
    }
  }
  return 0;
}

void ViewWindow::toHost(Json message) {
  bool post = false;
  {
    const std::lock_guard lock(mutex_);
    outbox_.push_back(std::move(message));
    post = !std::exchange(sendPosted_, true);
  }
  if (post) PostMessageW(relay_, sendMessage, 0, 0);
}

void ViewWindow::sendMouse(const char* action, POINT at, WPARAM keys, const char* button, int clickCount, int deltaX,
                           int deltaY) {
  toHost({{"op", "input"},
          {"event",
           {{"type", "mouse"}, {"action", action}, {"x", at.x}, {"y", at.y}, {"button", button},
            {"buttons", buttons(keys)}, {"clickCount", clickCount}, {"modifiers", modifiers()},
            {"deltaX", deltaX}, {"deltaY", deltaY}}}});
}

// A paste key takes the Windows clipboard's text along: the engine's clipboard gets it first.
void ViewWindow::sendKey(const char* action, WPARAM virtualKey, LPARAM flags) {
  const bool down = std::string_view(action) == "down";
  const bool repeat = (flags & (1 << 30)) != 0 && down;
  Json message = {{"op", "input"},
                  {"event",
                   {{"type", "key"}, {"action", action}, {"vk", virtualKey}, {"repeat", repeat},
                    {"modifiers", modifiers()}}}};
  if (down && isPasteKey(virtualKey)) message["clipboardText"] = larkon::narrow(clipboardText(window_));
  toHost(std::move(message));
}

// Characters as typed; control characters other than Enter's are left to the key events, as
// Chromium does, and a surrogate pair is sent as one character.
void ViewWindow::sendCharacter(wchar_t unit) {
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    highSurrogate_ = unit;
    return;
  }
  std::wstring text;
  if (unit >= 0xDC00 && unit <= 0xDFFF && highSurrogate_) text += highSurrogate_;
  highSurrogate_ = 0;
  if (unit < 0x20 && unit != L'\r') return;
  text += unit;
  toHost({{"op", "input"},
          {"event", {{"type", "key"}, {"action", "char"}, {"text", larkon::narrow(text)}, {"modifiers", modifiers()}}}});
}

void ViewWindow::showPendingFrame() {
  std::optional<Frame> frame;
  {
    const std::lock_guard lock(mutex_);
    frame.swap(pendingFrame_);
  }
  if (!frame || (frame->file != mappedPath_ && !mapFrameFile(frame->file))) return;
  const size_t bytes = static_cast<size_t>(frame->width) * static_cast<size_t>(frame->height) * 4;
  if (frame->width <= 0 || frame->height <= 0 || frame->offset + bytes > frameFileSize_) return;
  frame_ = std::move(*frame);
  InvalidateRect(window_, nullptr, FALSE);
  toHost({{"op", "frameShown"}, {"sequence", frame_.sequence}});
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
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                      static_cast<UINT>(height), frameBytes_ + frame_.offset, &bitmap, DIB_RGB_COLORS);
  }
  const auto white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  const RECT right{width, 0, client.right, client.bottom};
  const RECT below{0, height, width, client.bottom};
  if (right.left < right.right) FillRect(dc, &right, white);
  if (below.top < below.bottom) FillRect(dc, &below, white);
  EndPaint(window_, &paintInfo);
  if (width > 0 && !framePainted_) {
    framePainted_ = true;
    toHost({{"op", "mark"}, {"what", "first-frame-painted"}});
  }
}

}  // namespace standin
