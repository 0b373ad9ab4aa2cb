#pragma once
// Watches where installed WebView2 runtimes are registered (EdgeUpdate's keys, per machine and
// per user, in the 32-bit view the loader reads) and calls back, on the thread that made the
// watch, after each change: a runtime update writes the new version folder there.
//
//   RegistrationWatch watch([this] { lookForNewerRuntime(); });   // from the UI thread
#include <windows.h>

#include <functional>

#include "base/win/unique_handle.h"

namespace standin {

class RegistrationWatch {
 public:
  explicit RegistrationWatch(std::function<void()> changed);
  RegistrationWatch(const RegistrationWatch&) = delete;
  RegistrationWatch& operator=(const RegistrationWatch&) = delete;
  ~RegistrationWatch();  // no call after it returns

 private:
  static DWORD WINAPI threadMain(void* self);
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  std::function<void()> changed_;
  HWND window_ = nullptr;  // of the thread that made the watch: the callback runs there
  larkon::UniqueHandle stop_;
  larkon::UniqueHandle thread_;
};

}  // namespace standin
