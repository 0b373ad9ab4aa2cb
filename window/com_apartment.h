#pragma once

namespace larkon {

// Makes the calling thread, the UI thread for the life of the process, a single-threaded COM
// apartment; a failure is logged and otherwise ignored. COM is never uninitialised.
void startComApartment();

}  // namespace larkon
