#pragma once
// Owners of one Windows handle (or COM allocation) each, released once by the matching function.
// Both null and INVALID_HANDLE_VALUE mean "none", as Windows functions use either.
//
//   UniqueHandle file(CreateFileW(...));      // closed when `file` goes
//   UniqueCoTaskMemString text;
//   args->get_Uri(text.receive());            // freed with CoTaskMemFree
#include <utility>

#include <windows.h>
#include <objbase.h>

namespace larkon {

template <class Handle, auto close>
class UniqueResource {
 public:
  UniqueResource() = default;
  explicit UniqueResource(Handle handle) : handle_(handle) {}
  UniqueResource(UniqueResource&& other) noexcept : handle_(std::exchange(other.handle_, Handle{})) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, Handle{}));
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  ~UniqueResource() { reset(); }

  [[nodiscard]] Handle get() const { return handle_; }
  [[nodiscard]] bool valid() const {
    return handle_ != Handle{} && reinterpret_cast<HANDLE>(handle_) != INVALID_HANDLE_VALUE;
  }
  explicit operator bool() const { return valid(); }
  // For functions that hand out the handle through a pointer.
  [[nodiscard]] Handle* receive() {
    reset();
    return &handle_;
  }
  // Gives the handle up without closing it: for what is then kept for the life of the process.
  [[nodiscard]] Handle release() { return std::exchange(handle_, Handle{}); }
  void reset(Handle handle = Handle{}) {
    if (valid()) close(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_{};
};

using UniqueHandle = UniqueResource<HANDLE, &CloseHandle>;
using UniqueFindHandle = UniqueResource<HANDLE, &FindClose>;
using UniqueKey = UniqueResource<HKEY, &RegCloseKey>;
using UniqueModule = UniqueResource<HMODULE, &FreeLibrary>;
using UniqueDesktop = UniqueResource<HDESK, &CloseDesktop>;
// A string that COM (WebView2) allocated and hands to us.
using UniqueCoTaskMemString = UniqueResource<LPWSTR, &CoTaskMemFree>;

}  // namespace larkon
