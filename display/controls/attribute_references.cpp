/*
 * Splits a definition text at the first colon that is not its first character: the reference is
 * the part before it, and the fixed value is the part after it. A reference is resolved through a
 * simple context, and the typed resolvers turn that text into a logical, a 32-bit integer or a
 * colour. They all go through ResolveAttribute and so raise the same errors.
 */
#include "display/controls/attribute_references.h"

#include "common/integer.h"
#include "common/rte_exception.h"
#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/simple_context.h"
#include "display/engine/display_strings.h"

std::string GetAttributeReferenceText(std::string_view text)
{
    const size_t colon = text.find(':');
    // A colon at position 0 does not split. A text such as ":5" falls to the whole-text test, like
    // a text with no colon.
    if (colon != std::string_view::npos && colon > 0)
        return std::string(text.substr(0, colon));
    return qzxIsAttribute(text, false) ? std::string(text) : std::string();
}

std::string ResolveAttribute(std::string_view text, CSimpleContext* context)
{
    if (!context)
        throw CRteException(-999, "Invalid Context", false);
    if (text.empty())
        throw CRteException(-999, "Unable to resolve NULL attribute", false);
    std::string result;
    if (!context->ResolveText(std::string(text), result, true))
        ThrowDisplayError(11146, std::string(text));
    return result;
}

bool ResolveLogicalAttribute(std::string_view text, CSimpleContext* context)
{
    return qzxGetLogical(ResolveAttribute(text, context));
}

int32_t ResolveInt32Attribute(std::string_view text, CSimpleContext* context)
{
    return CInteger32(ResolveAttribute(text, context), 0).m_nValue;
}

int32_t ResolveStyleColorAttribute(std::string_view text, CSimpleContext* context)
{
    return static_cast<int32_t>(qzxGetColor(ResolveAttribute(text, context)));
}

int32_t ResolveStyleLogicalAttribute(std::string_view text, CSimpleContext* context)
{
    // Turns the logical into 1 or 0 for callers that take style values as integers.
    return ResolveLogicalAttribute(text, context) ? 1 : 0;
}

std::string GetFixedValueText(std::string_view text)
{
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos && colon > 0)
        return std::string(text.substr(colon + 1));
    return qzxIsAttribute(text, false) ? std::string() : std::string(text);
}
