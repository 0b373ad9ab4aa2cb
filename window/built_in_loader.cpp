/*
 * Yields a null entry point with a fixed error text.
 */
#include "window/built_in_loader.h"

namespace larkon {

const LoaderLookup& builtInLoader() {
  static const LoaderLookup lookup{nullptr, "the built-in loader is not available in this build"};
  return lookup;
}

}  // namespace larkon
