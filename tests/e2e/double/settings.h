#pragma once
// The web view's settings: the two switches the program sets, read back as put last.
#include "double/com_object.h"

namespace webview2_double {

ComObject& settingsOf(Browser& browser);

}  // namespace webview2_double
