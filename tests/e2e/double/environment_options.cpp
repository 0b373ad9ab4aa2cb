#include "double/environment_options.h"

#include "double/double_state.h"
#include "double/interfaces.h"

namespace webview2_double {
namespace {

constexpr size_t kGetAdditionalBrowserArguments = 3;
constexpr size_t kGetLanguage = 5;
constexpr size_t kGetTargetCompatibleBrowserVersion = 7;
constexpr size_t kGetAllowSingleSignOn = 9;
static_assert(kEnvironmentOptionsSlots[kGetAdditionalBrowserArguments] == "get_AdditionalBrowserArguments" &&
              kEnvironmentOptionsSlots[kGetLanguage] == "get_Language" &&
              kEnvironmentOptionsSlots[kGetTargetCompatibleBrowserVersion] == "get_TargetCompatibleBrowserVersion" &&
              kEnvironmentOptionsSlots[kGetAllowSingleSignOn] == "get_AllowSingleSignOnUsingOSPrimaryAccount");

// " <name>=<value>" for a string getter; the string is freed as the runtime frees it. It must be
// a block CoTaskMemAlloc gave during the call (as far as the malloc spy can tell): memory of the
// caller's own would be freed into the wrong heap, a block handed out before freed twice.
std::string stringProperty(IUnknown* options, size_t slot) {
  const std::string name(kEnvironmentOptionsSlots[slot].substr(4));
  StringTracker& strings = state().strings;
  {
    const std::lock_guard lock(strings.mutex);
    strings.watchingAllocations = true;
  }
  LPWSTR value = nullptr;
  const HRESULT status = callSlot(options, slot, &value);
  bool fresh = true;
  {
    const std::lock_guard lock(strings.mutex);
    fresh = !strings.spyActive || !value || strings.allocatedMeanwhile.contains(value);
    strings.watchingAllocations = false;
    strings.allocatedMeanwhile.clear();
  }
  if (status != S_OK) return " " + name + "=error:" + hex8(status);
  std::string text = " " + name + "=" + jsonQuotedOrNull(value);
  if (!fresh) {
    log("VIOLATION not a fresh CoTaskMemAlloc block: EnvironmentOptions." + std::string(kEnvironmentOptionsSlots[slot]));
  } else if (value) {
    CoTaskMemFree(value);
  }
  return text;
}

}  // namespace

std::string readEnvironmentOptions(IUnknown* given) {
  const std::string_view verdict = handlerVerdict(given, kEnvironmentOptions.iid);
  std::string line = "options verdict=" + std::string(verdict);
  ComPtr<IUnknown> options;
  if (verdict != "ok" || FAILED(given->QueryInterface(kEnvironmentOptions.iid, reinterpret_cast<void**>(options.GetAddressOf())))) return line;
  line += stringProperty(options.Get(), kGetAdditionalBrowserArguments);
  line += stringProperty(options.Get(), kGetLanguage);
  line += stringProperty(options.Get(), kGetTargetCompatibleBrowserVersion);
  BOOL allow = -1;
  const HRESULT status = callSlot(options.Get(), kGetAllowSingleSignOn, &allow);
  line += " AllowSingleSignOnUsingOSPrimaryAccount=" + (status == S_OK ? std::to_string(allow) : "error:" + hex8(status));
  return line;
}

}  // namespace webview2_double
