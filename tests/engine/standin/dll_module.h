#pragma once
// The stand-in DLL's own module handle, for the window classes it registers.
#include <windows.h>

namespace standin {

inline HINSTANCE dllModule() {
  static const HINSTANCE module = [] {
    HMODULE found = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&dllModule), &found);
    return found;
  }();
  return module;
}

}  // namespace standin
