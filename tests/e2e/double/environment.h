#pragma once
// The environment: the one the double hands out to the entry point's completion handler.
#include "double/com_object.h"

namespace webview2_double {

ComObject& environmentObject();

}  // namespace webview2_double
