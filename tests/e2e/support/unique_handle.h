#pragma once
// Owners of one Windows handle each, released by the matching function.
#include <windows.h>

#include <utility>

namespace e2e_support {

template <typename Handle, auto close>
class UniqueResource {
 public:
  UniqueResource() = default;
  explicit UniqueResource(Handle handle) : handle_(handle) {}
  UniqueResource(UniqueResource&& other) noexcept
      : handle_(std::exchange(other.handle_, Handle{})) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, Handle{}));
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  ~UniqueResource() { reset(); }

  // Both null and INVALID_HANDLE_VALUE mean "none" (CreateFileW and the rest disagree).
  bool valid() const {
    return handle_ != Handle{} && reinterpret_cast<HANDLE>(handle_) != INVALID_HANDLE_VALUE;
  }
  Handle get() const { return handle_; }
  void reset(Handle handle = Handle{}) {
    if (valid()) close(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_{};
};

using UniqueHandle = UniqueResource<HANDLE, &CloseHandle>;
using UniqueFindHandle = UniqueResource<HANDLE, &FindClose>;

}  // namespace e2e_support
