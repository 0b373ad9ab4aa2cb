#pragma once
// The web view: navigation, scripts, page messages and the event handlers the program registers.
#include "double/com_object.h"

namespace webview2_double {

ComObject& webViewOf(Browser& browser);

}  // namespace webview2_double
