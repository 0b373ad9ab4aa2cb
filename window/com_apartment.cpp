/*
 * Joins the calling thread to COM, logging any failure.
 */
#include "window/com_apartment.h"

#include <objbase.h>

#include "base/log.h"

namespace larkon {

void startComApartment() {
  const HRESULT status = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE (already initialised) is positive, so it logs nothing.
  if (status < 0) {
    writeLog("Warning: CoInitializeEx call failed: E=" + hex32(static_cast<std::uint32_t>(status)));
  }
}

}  // namespace larkon
