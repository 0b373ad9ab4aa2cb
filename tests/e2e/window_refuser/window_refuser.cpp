// A CBT hook procedure under which no window of the program's class, "webview", can be created:
// RunOptions::refuseProgramWindow sets it for a run's desktop, and Windows loads this DLL into
// the program to call it. CreateWindowExW can fail so on any machine (no desktop heap left, the
// process's quota of window handles reached).
#include <windows.h>

extern "C" __declspec(dllexport) LRESULT CALLBACK refuseProgramWindow(int code, WPARAM wParam,
                                                                      LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    // The window exists at this point, so its class name can be read whatever the caller passed.
    wchar_t className[16];
    const int length = GetClassNameW(reinterpret_cast<HWND>(wParam), className, 16);
    if (CompareStringOrdinal(className, length, L"webview", -1, TRUE) == CSTR_EQUAL) return 1;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
