/*
 * A worker thread waits on registry change notifications and posts a message for each one to a
 * hidden window of the constructing thread, where the window procedure runs the callback. The
 * callback therefore runs only while that thread dispatches messages. The stop event ends the
 * worker, and the destructor joins it before destroying the window, so the worker's posts always
 * precede that destruction.
 */
#include "standin/registration_watch.h"

#include <vector>

#include "standin/message_window.h"

namespace standin {

namespace {

constexpr wchar_t windowClassName[] = L"LarkonRegistrationWatch";
constexpr UINT changedMessage = WM_APP + 1;
constexpr wchar_t edgeUpdateKey[] = L"Software\\Microsoft\\EdgeUpdate";
constexpr DWORD changes = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;

}  // namespace

RegistrationWatch::RegistrationWatch(std::function<void()> changed)
    : changed_(std::move(changed)), window_(messageWindow(windowClassName, &RegistrationWatch::windowProcedure, this)) {
  stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // Without the stop event no thread starts, because the destructor's endless wait could not end
  // it.
  if (stop_) thread_.reset(CreateThread(nullptr, 0, &RegistrationWatch::threadMain, this, 0, nullptr));
}

RegistrationWatch::~RegistrationWatch() {
  if (thread_) {
    SetEvent(stop_.get());
    WaitForSingleObject(thread_.get(), INFINITE);
  }
  DestroyWindow(window_);  // a change it posted and nobody took goes with it
}

// The notifications belong to the thread that asks for them, so this thread asks, and asks again
// after each change. A key that does not exist (nothing registered there yet) is not watched.
DWORD WINAPI RegistrationWatch::threadMain(void* self) {
  auto* watch = static_cast<RegistrationWatch*>(self);
  struct Watched {
    larkon::UniqueKey key;
    larkon::UniqueHandle changed;
  };
  std::vector<Watched> watched;
  for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    Watched entry;
    if (RegOpenKeyExW(root, edgeUpdateKey, 0, KEY_NOTIFY | KEY_WOW64_32KEY, entry.key.receive()) != ERROR_SUCCESS) {
      continue;
    }
    // Auto-reset: the wait that sees a change also clears it for the next round.
    entry.changed.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (entry.changed && RegNotifyChangeKeyValue(entry.key.get(), TRUE, changes, entry.changed.get(), TRUE) ==
                             ERROR_SUCCESS) {
      watched.push_back(std::move(entry));
    }
  }
  // The stop event comes first, so it wins when several handles are signalled, and watched[i] sits
  // at handles[i + 1]: a result of 2 means watched[1].
  std::vector<HANDLE> handles = {watch->stop_.get()};
  for (const Watched& entry : watched) handles.push_back(entry.changed.get());
  for (;;) {
    const DWORD signalled = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
    if (signalled <= WAIT_OBJECT_0 || signalled >= WAIT_OBJECT_0 + handles.size()) return 0;  // stop, or a failure
    const Watched& entry = watched[signalled - WAIT_OBJECT_0 - 1];
    // Each request reports one change only. Renewing it before posting means a change made while
    // the callback reads the registry brings another message.
    static_cast<void>(RegNotifyChangeKeyValue(entry.key.get(), TRUE, changes, entry.changed.get(), TRUE));
    PostMessageW(watch->window_, changedMessage, 0, 0);
  }
}

LRESULT CALLBACK RegistrationWatch::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* watch = reinterpret_cast<RegistrationWatch*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (watch && message == changedMessage) {
    watch->changed_();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace standin
