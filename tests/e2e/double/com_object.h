#pragma once
// The layout of every object the double hands out and the building of its vtable: every slot
// UNEXPECTED unless bound by name.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "double/double_state.h"
#include "double/interfaces.h"

namespace webview2_double {


// The memory layout of every object handed out: the vtable pointer first, as COM requires.
struct ComObject {
  ComObject(const Slot* table, const InterfaceInfo& interfaceInfo,
            void (*destroyFunction)(ComObject*))
      : vtable(table), info(&interfaceInfo), destroy(destroyFunction) {}

  const Slot* vtable;
  const InterfaceInfo* info;
  void (*destroy)(ComObject*);  // null: lives as long as the process
  std::atomic<ULONG> references{1};
  Browser* browser = nullptr;     // the browser it belongs to; none for event arguments
  bool releasedByCaller = false;  // the caller held references and has released them all
};

// The objects of a browser, never destroyed: made when the caller first gets them, each with one
// reference of the double's own.
ComObject* makeLifelongObject(const std::vector<Slot>& table, const InterfaceInfo& info, Browser& browser);

// Hands the object out through an out-pointer: one reference more for the caller.
ComObject* handedOut(ComObject& object);

HRESULT STDMETHODCALLTYPE queryInterface(ComObject* self, REFIID iid, void** out);
ULONG STDMETHODCALLTYPE addRef(ComObject* self);
ULONG STDMETHODCALLTYPE release(ComObject* self);

template <const InterfaceInfo& info, size_t slot>
HRESULT STDMETHODCALLTYPE unexpectedSlot(ComObject* self) {
  const CallScope scope(self, info.slots[slot]);
  log("UNEXPECTED " + scope.method());
  return E_NOTIMPL;
}

// ---- Vtables: every slot UNEXPECTED unless bound by name. ----

// Not constexpr: reaching it in a constant evaluation (a misspelt slot name) fails the build.
inline void slotNameNotInTable() {}

consteval size_t slotOf(const InterfaceInfo& info, std::string_view name) {
  for (size_t index = 0; index < info.slots.size(); ++index) {
    if (info.slots[index] == name) return index;
  }
  slotNameNotInTable();
  return 0;
}

template <typename Function>
Slot slot(Function* function) {
  return reinterpret_cast<Slot>(function);
}

struct Binding {
  size_t index;
  Slot function;
};

template <const InterfaceInfo& info, size_t... indices>
std::vector<Slot> unexpectedSlots(std::index_sequence<indices...>) {
  return {slot(&unexpectedSlot<info, indices>)...};
}

template <const InterfaceInfo& info>
std::vector<Slot> makeVtable(std::initializer_list<Binding> bindings) {
  std::vector<Slot> table = unexpectedSlots<info>(std::make_index_sequence<info.slots.size()>());
  table[0] = slot(&queryInterface);
  table[1] = slot(&addRef);
  table[2] = slot(&release);
  for (const Binding& binding : bindings) table[binding.index] = binding.function;
  return table;
}

}  // namespace webview2_double
