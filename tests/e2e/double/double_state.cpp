/*
 * Holds the double's single shared state and the helpers that the slot functions run through: text
 * formatting, handler checks, call checks and event registration. It also follows strings given to
 * the program: handOut records a block in the tracker, the malloc spy removes it when it is freed,
 * and what remains is reported as a leak at exit. The spy is called from inside CoTaskMemAlloc and
 * CoTaskMemFree and takes the tracker's mutex, so neither function may be called while that mutex
 * is held. The exit reports write to the log without its lock.
 */
#include "double/double_state.h"

#include <objidl.h>

#include <cstdio>

#include "double/com_object.h"
#include "double/interfaces.h"

namespace webview2_double {

// Never destroyed: the malloc spy and the exit-time leak report run after static destruction may
// have begun.
DoubleState& state() {
  static DoubleState* const instance = new DoubleState();
  return *instance;
}

void log(std::string_view line) { state().log.write(line); }

HINSTANCE moduleHandle() {
  HMODULE module = nullptr;
  // Finds the module that contains this very function, whether that is a DLL or the executable.
  // The reference count is left unchanged, so the caller has nothing to free.
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&moduleHandle), &module);
  return module;
}

std::string hex8(HRESULT status) {
  char text[16];
  // Pads to eight digits without a prefix: E_POINTER gives "80004003" and S_OK gives "00000000".
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(status));
  return text;
}

std::string windowText(HWND window) {
  char text[32];
  // A null window gives "0x0"; the longest 64-bit value needs 18 characters and the terminator,
  // which fits.
  std::snprintf(text, sizeof text, "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
  return text;
}

std::string guidText(const GUID& id) {
  char text[48];
  // The text is 38 characters with its braces, so 48 leaves room for the terminator.
  std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1],
                id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  return text;
}

std::string_view presence(const void* pointer) { return pointer ? "non-null" : "null"; }

// "ok" when the handler answers its own IID and IUnknown, and refuses an unrelated one.
std::string_view handlerVerdict(IUnknown* handler, const IID& expected) {
  if (!handler) return "null";
  // A successful QueryInterface adds a reference, which is released at once so that the check
  // leaves the handler's count as it found it.
  const auto answers = [&](const IID& iid) {
    void* out = nullptr;
    const HRESULT status = handler->QueryInterface(iid, &out);
    if (out) static_cast<IUnknown*>(out)->Release();
    return SUCCEEDED(status) && out != nullptr;
  };
  // Starts as non-null so that a handler which returns E_NOINTERFACE but forgets to clear the
  // out-pointer is told apart from one that follows the COM rule.
  void* unrelated = reinterpret_cast<void*>(1);
  const HRESULT unrelatedStatus = handler->QueryInterface(kUnrelatedInterface, &unrelated);
  if (SUCCEEDED(unrelatedStatus) && unrelated) static_cast<IUnknown*>(unrelated)->Release();
  const bool refusesUnrelated = unrelatedStatus == E_NOINTERFACE && unrelated == nullptr;
  return answers(expected) && answers(IID_IUnknown) && refusesUnrelated ? "ok" : "bad-iid";
}

// A CoTaskMemAlloc'ed copy, tracked until the program frees it.
LPWSTR handOut(std::wstring_view text, const std::string& method) {
  // Allocated before the tracker's mutex is taken: with the spy registered, this call enters
  // PostAlloc, which locks the same non-recursive mutex. The extra element is for the terminator,
  // so a text of 3 characters takes 4 wchar_t, or 8 bytes.
  auto* const copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!copy) return nullptr;
  text.copy(copy, text.size());
  copy[text.size()] = L'\0';
  StringTracker& strings = state().strings;
  const std::lock_guard lock(strings.mutex);
  strings.live[copy] = {method, jsonQuoted(text)};
  return copy;
}

std::string objectName(const ComObject* self) {
  // An object without a browser, like one of browser 1, keeps the plain name; one of browser 2
  // gets "#2" appended.
  std::string name(self->info->name);
  if (self->browser && self->browser->number > 1) name.append(1, '#').append(std::to_string(self->browser->number));
  return name;
}

CallScope::CallScope(const ComObject* self, std::string_view method)
    : CallScope(objectName(self) + "." + std::string(method)) {
  // This is logged but does not set refused_, so the slot still goes on to do its work. Only a
  // closed browser makes a call fail.
  if (self->releasedByCaller) log("VIOLATION call after the last release: " + method_);
  if (self->browser && self->browser->closed && method != "Close" && method != "Release") {
    log("VIOLATION call on a closed browser's object: " + method_);
    refused_ = true;
  }
}

HRESULT logCall(const ComObject* self, std::string_view method, std::string_view details) {
  const CallScope scope(self, method);
  // The line is written for a refused call too, after the violation that the scope has logged.
  log(scope.method() + std::string(details));
  return scope.refused() ? kInvalidState : S_OK;
}

// Registers an event handler: logs the call with the handler's verdict and keeps a reference.
HRESULT addHandler(const ComObject* self, std::string_view method, IUnknown* handler, const IID& expected,
                   std::vector<ComPtr<IUnknown>>& handlers, EventRegistrationToken* token) {
  const CallScope scope(self, method);
  log(scope.method() + " handler=" + std::string(handlerVerdict(handler, expected)));
  // The order decides which error wins: a closed browser first, then a null token, then a null
  // handler. A rejected call stores nothing and uses up no token.
  if (scope.refused()) return kInvalidState;
  if (!scope.outPointerValid(token)) return E_POINTER;
  if (!handler) return E_INVALIDARG;
  handlers.emplace_back(handler);
  // The counter is shared by the events and browsers registered through here: if one registration
  // gets 1, the next gets 2, even for another event.
  token->value = state().nextToken++;
  return S_OK;
}

// ---- Malloc spy: sees every CoTaskMemFree, so it can tell which handed-out strings were freed.

class FreeSpy : public IMallocSpy {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IMallocSpy) {
      *out = this;
      // No reference is counted here, because the spy is never deleted; AddRef and Release return
      // fixed numbers for the same reason.
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return size; }
  void* STDMETHODCALLTYPE PostAlloc(void* memory) override {
    StringTracker& strings = state().strings;
    const std::lock_guard lock(strings.mutex);
    // Filled while stringProperty reads one of the caller's option strings, which then looks for
    // the returned pointer in this set. Blocks that other threads allocate in that span are noted
    // as well.
    if (strings.watchingAllocations && memory) strings.allocatedMeanwhile.insert(memory);
    return memory;
  }
  void* STDMETHODCALLTYPE PreFree(void* memory, BOOL) override {
    StringTracker& strings = state().strings;
    std::string method;
    {
      // The entry goes before the block is really freed, since afterwards another thread could be
      // given the same address and record it anew. The method name is copied out so that the log
      // is written after the mutex is released.
      const std::lock_guard lock(strings.mutex);
      const auto found = strings.live.find(memory);
      if (found != strings.live.end()) {
        method = found->second.method;
        strings.live.erase(found);
      }
    }
    if (!method.empty()) log("freed " + method);
    return memory;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* memory, SIZE_T size, void** newRequest, BOOL) override {
    *newRequest = memory;
    return size;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* memory, BOOL) override { return memory; }
  void* STDMETHODCALLTYPE PreGetSize(void* memory, BOOL) override { return memory; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T size, BOOL) override { return size; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* memory, BOOL) override { return memory; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}
};

void registerFreeSpy() {
  static FreeSpy* const spy = new FreeSpy();  // never destroyed: COM keeps calling it until exit
  const HRESULT status = CoRegisterMallocSpy(spy);
  if (FAILED(status)) {
    // The double carries on without the spy: spyActive stays false, which turns off both the leak
    // report and the fresh-block check on option strings.
    log("NOTE malloc spy unavailable hr=" + hex8(status));
    return;
  }
  // The spy lives in this DLL: it must never be unloaded while COM can call it.
  HMODULE pinned = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&registerFreeSpy), &pinned);
  const std::lock_guard lock(state().strings.mutex);
  state().strings.spyActive = true;
}

// What the caller still holds when the process ends: its references beyond the double's own.
void reportReferencesAtExit() {
  DoubleState& runtime = state();
  if (!runtime.scenario.referencesAtExit) return;
  for (const ComObject* object : runtime.objectsMade) {
    // One reference is the double's own and is taken off: a count of 3 is reported as held=2, and
    // a count of 1 as held=0.
    runtime.log.writeWithoutLock("at-exit " + objectName(object) +
                                 " held=" + std::to_string(object->references - 1));
  }
}

void reportLeaksAtExit() {
  DoubleState& runtime = state();
  // Without the spy nothing removes freed strings from the live map, so the strings handed out
  // would all look like leaks.
  if (!runtime.strings.spyActive) return;
  // Other threads are gone at process exit; one of them may have died holding a lock.
  for (const auto& [memory, string] : runtime.strings.live) {
    runtime.log.writeWithoutLock("LEAK " + string.method + " text=" + string.text);
  }
}

}  // namespace webview2_double
