// The time log's main sequence: banner, command switch, clock reading, then the
// time-in job or the time-out job.
#pragma once

#include "rt/runtime.h"

namespace app {

void main_sequence(rt::runtime& run);

}  // namespace app
