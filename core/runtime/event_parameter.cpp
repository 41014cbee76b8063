#include "core/runtime/event_parameter.h"

#include "platform/text/utf.h"

namespace
{

// Calls visit(parameter, position) along the chain until it returns true;
// returns the parameter it stopped at.
template <class F> const EVENT_PARAMETER* Walk(const EVENT_PARAMETER_MAP* map, F visit)
{
    int32_t position = 0;
    // A map chain is a fixed table in code; the bound only keeps a broken
    // table from looping for ever.
    for (int depth = 0; map != nullptr && depth < 64; ++depth)
    {
        for (const EVENT_PARAMETER* const* p = map->parameters; p != nullptr && *p != nullptr; ++p)
            if (visit(*p, position++))
                return *p;
        map = map->base ? map->base() : nullptr;
    }
    return nullptr;
}

} // namespace

const EVENT_PARAMETER* FindEventParameter(const EVENT_PARAMETER_MAP* map, std::string_view name)
{
    if (name.empty())
        return nullptr;
    return Walk(map, [&](const EVENT_PARAMETER* p, int32_t)
                { return p->name != nullptr && tessaly::EqualsIgnoreCase(p->name, name); });
}

const EVENT_PARAMETER* EventParameterAt(const EVENT_PARAMETER_MAP* map, int32_t index)
{
    if (index < 0)
        return nullptr;
    return Walk(map, [&](const EVENT_PARAMETER*, int32_t position) { return position == index; });
}

uint32_t CountEventParameters(const EVENT_PARAMETER_MAP* map)
{
    uint32_t count = 0;
    Walk(map,
         [&](const EVENT_PARAMETER*, int32_t)
         {
             ++count;
             return false;
         });
    return count;
}

bool EventParameterSupports(const EVENT_PARAMETER* parameter, std::string_view type)
{
    if (parameter == nullptr || parameter->types == nullptr)
        return false;
    for (int32_t i = 0; i < parameter->typeCount; ++i)
        if (parameter->types[i] != nullptr && tessaly::EqualsIgnoreCase(parameter->types[i], type))
            return true;
    return false;
}
