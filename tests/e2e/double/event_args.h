#pragma once
// The argument objects of the events the double raises; each lives until the program's last
// reference to it goes.
#include "double/com_object.h"

namespace webview2_double {

ComObject* makeWebMessageArgs(const ScenarioEvent& event);
ComObject* makePermissionArgs(const ScenarioEvent& event);
ComObject* makeNavigationArgs();
// With the second interface where the event gives a reason and an exit code.
ComObject* makeProcessFailedArgs(const ScenarioEvent& event);

}  // namespace webview2_double
