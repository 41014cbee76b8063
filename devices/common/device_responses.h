// The response-side classes of the input device modules: the shared ones
// of the run time, under the modules' namespace.
#pragma once

#include "core/runtime/typed_responses.h"

namespace devices
{
using ::TypedHistoryManager;
using ::TypedInputMask;
using ::TypedResponseData;
} // namespace devices
