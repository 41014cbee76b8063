// Where the run's virtual time is offered to the modules that keep in step
// with it: the display puts it here while its vertical blanks are in virtual
// time, and the sound output reads it at every period.
#pragma once

#include <memory>

#include "platform/clock/run_timeline.h"
#include "platform/export.h"

// Null takes it away.
TESSALY_EXPORT void qzxSetRunTimeline(std::shared_ptr<tessaly::IRunTimeline> timeline);
// The run's virtual time, or null while the run is in real time.
TESSALY_EXPORT std::shared_ptr<tessaly::IRunTimeline> qzxGetRunTimeline();
