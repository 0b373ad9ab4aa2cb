#pragma once
// The controller: bounds, focus, position, the accelerator-key handler, Close and its web view.
#include "double/com_object.h"

namespace webview2_double {

ComObject& controllerOf(Browser& browser);

}  // namespace webview2_double
