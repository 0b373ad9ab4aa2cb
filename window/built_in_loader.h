#pragma once
// The loader built into the program, used when no WebView2Loader.dll is found: it starts an
// installed Evergreen WebView2 runtime itself.
#include "window/loader.h"

namespace larkon {

// Set up at most once per process; the entry point, or the set-up's error text.
const LoaderLookup& builtInLoader();

}  // namespace larkon
