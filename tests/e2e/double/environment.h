#pragma once
// The environment: one per successful start of the entry point, handed to its completion handler.
#include "double/com_object.h"

namespace webview2_double {

// Browser `start` with its environment: made on the first call.
Browser& browserOfStart(uint32_t start);
ComObject& environmentOf(Browser& browser);

}  // namespace webview2_double
