#pragma once
// The controller: bounds, focus, position, the accelerator-key handler and its web view.
#include "double/com_object.h"

namespace webview2_double {

ComObject& controllerObject();

}  // namespace webview2_double
