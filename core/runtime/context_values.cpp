/*
 * Reads the run-time settings stored as attributes of the current context, which is the first
 * registered simple context, and converts their text to integers and Booleans. Each reader takes
 * the context anew through CurrentContext, so a context registered or removed between calls shows
 * at the next call. A missing name, context or attribute reads as empty, 0 or false.
 */
#include "core/runtime/context_values.h"

#include "common/integer.h"
#include "common/rte_ptr.h"
#include "core/object/rte_object.h"
#include "core/runtime/simple_context.h"
#include "platform/text/utf.h"

namespace
{

// Attach takes over the reference that qzxGetContext hands out, so the pointer releases it when
// the caller's copy goes away.
CRtePtr<CSimpleContext> CurrentContext()
{
    CRtePtr<CSimpleContext> context;
    context.Attach(static_cast<CSimpleContext*>(qzxGetContext()));
    return context;
}

int32_t ToLong(const std::string& text)
{
    return CInteger32(text, 0).m_nValue;
}

constexpr size_t kMaxFormattedName = 1024;

// Measured in UTF-16 units: a name of 1023 units fits, one of 1024 does not, and the empty name
// never does.
bool FormattedNameFits(const std::string& name)
{
    const size_t length = tessaly::Utf16Length(name);
    return length != 0 && length < kMaxFormattedName;
}

} // namespace

// The first context among the registered objects: the list of contexts
// keeps them in table order, so no lookup walks the object table.
CRteObject* qzxGetContext()
{
    return CSimpleContext::GetFirst();
}

CSimpleContext* FindFirstSimpleContext()
{
    return CSimpleContext::GetFirst();
}

std::string qzxGetContextValue(std::string_view name)
{
    if (name.empty())
    {
        return std::string();
    }
    CRtePtr<CSimpleContext> context = CurrentContext();
    if (!context.Get())
    {
        return std::string();
    }
    std::string value;
    if (!context->GetAttrib(std::string(name), value, 0))
    {
        return std::string();
    }
    return value;
}

int32_t qzxGetContextValueLong(std::string_view name)
{
    return ToLong(qzxGetContextValue(name));
}

bool qzxContextValueExists(std::string_view name)
{
    if (name.empty())
    {
        return false;
    }
    CRtePtr<CSimpleContext> context = CurrentContext();
    if (!context.Get())
    {
        return false;
    }
    const std::string key(name);
    std::string value;
    return context->GetAttrib(key, value, 0) && context->AttribExists(key, false);
}

std::string GetContextValueFmtV(std::string_view format, std::span<const tessaly::FormatArg> args)
{
    const std::string name = tessaly::FormatV(format, args);
    return FormattedNameFits(name) ? qzxGetContextValue(name) : std::string();
}

int32_t GetContextValueLongFmtV(std::string_view format, std::span<const tessaly::FormatArg> args)
{
    const std::string name = tessaly::FormatV(format, args);
    return FormattedNameFits(name) ? qzxGetContextValueLong(name) : 0;
}

// Only whole-text matches count, so " false" with a leading blank, or "falsely", reads as true.
bool qzxGetLogical(std::string_view text)
{
    static constexpr std::string_view kFalseWords[] = {"false", "0", "no", "off", "negative", "disabled", "disable"};
    for (std::string_view word : kFalseWords)
    {
        if (tessaly::EqualsIgnoreCase(text, word))
        {
            return false;
        }
    }
    return true;
}

bool qzxIsAttribute(std::string_view text, bool whole)
{
    // Only the first "[" and the first "]" are compared: "a]b[c]" gives false because its first
    // "]" comes before the "[".
    if (!whole)
    {
        const size_t open = text.find('[');
        if (open == std::string_view::npos)
        {
            return false;
        }
        const size_t close = text.find(']');
        return close != std::string_view::npos && close > open;
    }
    // "[]" is shorter than three units and fails; "[a]" passes, while "[a[b]" fails at the inner
    // bracket check below.
    if (tessaly::Utf16Length(text) < 3 || text.front() != '[' || text.back() != ']')
    {
        return false;
    }
    const std::string_view inner = text.substr(1, text.size() - 2);
    return inner.find_first_of("[]") == std::string_view::npos;
}
