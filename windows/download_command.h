#pragma once

namespace larkon {

// Starts "rundll32 url.dll,FileProtocolHandler <download link>", found on PATH, with its standard
// handles on the null device and no other handles inherited; nothing waits for it. False when no
// trustworthy rundll32 was found or the process could not be started.
bool startDownloadCommand();

}  // namespace larkon
