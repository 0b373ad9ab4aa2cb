#pragma once
// The UI thread's queue: every completion and scenario event arrives through the double's message
// window, one posted message each.
#include <windows.h>

#include <string_view>
#include <vector>

#include "double/double_state.h"

namespace webview2_double {

constexpr UINT kDeliverEnvironment = WM_USER + 1;
constexpr UINT kDeliverController = WM_USER + 2;
constexpr UINT kRunNextEvent = WM_USER + 3;

void post(UINT message);
// Posts the first scenario event, once.
void startEvents();
bool ensureQueueWindow();

}  // namespace webview2_double
