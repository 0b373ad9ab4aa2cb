#pragma once
// Owns a Windows handle and closes it once. Both null and INVALID_HANDLE_VALUE mean "none", as
// Windows functions use either.
#include <utility>

#include <windows.h>

namespace larkon {

template <BOOL(WINAPI* close)(HANDLE)>
class BasicUniqueHandle {
 public:
  BasicUniqueHandle() = default;
  explicit BasicUniqueHandle(HANDLE handle) : handle_(handle) {}
  BasicUniqueHandle(BasicUniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  BasicUniqueHandle& operator=(BasicUniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~BasicUniqueHandle() { reset(); }

  [[nodiscard]] HANDLE get() const { return handle_; }
  [[nodiscard]] bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void reset() {
    if (valid()) close(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

using UniqueHandle = BasicUniqueHandle<&CloseHandle>;
using UniqueFindHandle = BasicUniqueHandle<&FindClose>;

}  // namespace larkon
