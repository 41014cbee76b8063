// The realtime clocks' counter read together with the generation of its
// frequency, for a clock's every reading (beside qzxGetClockCounter).
#pragma once

#include <cstdint>

#include "platform/export.h"

// The counter, and in generation the number that changes whenever the
// counter's frequency may have changed (the performance counter was
// replaced): a clock reads both at every reading in one call, and reads the
// frequency again only when the number moved. Null generation: not stored.
TESSALY_C_EXPORT uint64_t qzxGetClockCounterWithGeneration(uint64_t* generation);
