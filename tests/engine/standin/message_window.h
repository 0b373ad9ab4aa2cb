#pragma once
// A hidden message-only window of the calling thread for one of the stand-in's objects, whose
// window procedure finds the object in the window's user data: where news from a socket or from
// another thread arrives on the thread that made the object.
//
//   window_ = messageWindow(L"LarkonEngineLink", &EngineLink::windowProcedure, this);
//   // in windowProcedure: reinterpret_cast<EngineLink*>(GetWindowLongPtrW(window, GWLP_USERDATA))
#include <windows.h>

#include "standin/dll_module.h"

namespace standin {

// The class is registered by the first call for its name; later registrations fail harmlessly.
inline HWND messageWindow(const wchar_t* className, WNDPROC procedure, void* owner) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = dllModule();
  windowClass.lpszClassName = className;
  static_cast<void>(RegisterClassW(&windowClass));
  const HWND window = CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, dllModule(), nullptr);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
  return window;
}

}  // namespace standin
