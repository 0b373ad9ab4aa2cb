#pragma once

namespace larkon {

// Whether the process runs elevated (its token says so); when that cannot be told, it counts as
// elevated, the side on which less is trusted. Under Wine every process says so.
//
//   if (runsElevated()) { /* take nothing from where a process without elevation writes */ }
bool runsElevated();

}  // namespace larkon
