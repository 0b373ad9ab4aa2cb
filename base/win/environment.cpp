#include "base/win/environment.h"

#include <windows.h>

#include "base/wide.h"

namespace larkon {

std::string environmentVariable(std::string_view name) {
  const std::wstring wideName = wide(name);
  std::wstring value(64, L'\0');
  for (;;) {
    const DWORD length =
        GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length < value.size()) {
      value.resize(length);  // 0 when unset
      return narrow(value);
    }
    value.resize(length);  // the size needed, with its terminating NUL
  }
}

}  // namespace larkon
