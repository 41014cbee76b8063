// Parameter descriptions shared by event data and tasks: a parameter's name
// with the data types it can be read as, and per class a static map of its
// own parameters that chains to the map of its base class.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/export.h"

struct EVENT_PARAMETER
{
    const char* name;
    int32_t typeCount;
    const char* const* types;
};

struct EVENT_PARAMETER_MAP
{
    // The base class's map; null at the root.
    const EVENT_PARAMETER_MAP* (*base)();
    // Ended by a null pointer.
    const EVENT_PARAMETER* const* parameters;
};

// The chain is walked from the given map through its bases, each map's list
// in order.

// The first parameter whose name equals name ignoring case (parameters
// without a name are skipped); null when none does or name is empty.
TESSALY_EXPORT const EVENT_PARAMETER* FindEventParameter(const EVENT_PARAMETER_MAP* map,
                                                         std::string_view name);
// The parameter at a 0-based position across the chain; null outside it.
TESSALY_EXPORT const EVENT_PARAMETER* EventParameterAt(const EVENT_PARAMETER_MAP* map, int32_t index);
TESSALY_EXPORT uint32_t CountEventParameters(const EVENT_PARAMETER_MAP* map);
// True when parameter is not null and lists type, ignoring case.
TESSALY_EXPORT bool EventParameterSupports(const EVENT_PARAMETER* parameter, std::string_view type);

// The two data types every event-data parameter can be read as.
inline constexpr const char* kLongAndStringTypes[] = {"Long", "String"};
