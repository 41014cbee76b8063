#include "core/runtime/simple_context.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <type_traits>

#include "common/rte_exception.h"

namespace
{

// The living contexts by ID: table order, since IDs grow with every object
// registered. Plain pointers: each context removes itself when it goes. The
// table is made with the first context and freed with the last, so that this
// module leaves nothing behind when it is unloaded; its lock has no
// destructor to run, so a context destroyed by a static destructor still
// finds it.
std::mutex g_contextsLock;
static_assert(std::is_trivially_destructible_v<std::mutex>,
              "the context lock outlives every static destructor");
std::map<int32_t, CSimpleContext*>* g_contexts = nullptr;

} // namespace

CSimpleContext::CSimpleContext()
{
    std::lock_guard guard(g_contextsLock);
    if (!g_contexts)
        g_contexts = new std::map<int32_t, CSimpleContext*>;
    g_contexts->emplace(GetID(), this);
}

CSimpleContext* CSimpleContext::GetFirst()
{
    std::lock_guard guard(g_contextsLock);
    if (!g_contexts)
        return nullptr;
    for (const auto& [id, context] : *g_contexts)
        if (context->TryAddRef())
            return context;
    return nullptr;
}

CSimpleContext::~CSimpleContext()
{
    {
        std::lock_guard guard(g_contextsLock);
        if (g_contexts)
        {
            g_contexts->erase(GetID());
            if (g_contexts->empty())
            {
                delete g_contexts;
                g_contexts = nullptr;
            }
        }
    }
    while (m_pCallbacks)
    {
        Registration* next = m_pCallbacks->next;
        delete m_pCallbacks;
        m_pCallbacks = next;
    }
}

void CSimpleContext::RegisterCallback(Callback callback, void* data)
{
    if (!callback)
    {
        return;
    }
    m_pCallbacks = new Registration{m_pCallbacks, callback, data};
}

void CSimpleContext::UnRegisterCallback(Callback callback)
{
    for (Registration** link = &m_pCallbacks; *link; link = &(*link)->next)
    {
        if ((*link)->callback == callback)
        {
            Registration* found = *link;
            *link = found->next;
            delete found;
            return;
        }
    }
}

void CSimpleContext::NotifyCallbacks(CallbackMessage message, const char* first, const char* second)
{
    // The next link is read before the call, so a callback may unregister
    // itself while the list is walked.
    for (Registration* entry = m_pCallbacks; entry;)
    {
        Registration* next = entry->next;
        entry->callback(entry->data, message, first, second);
        entry = next;
    }
}

namespace
{
[[noreturn]] void ThrowNoSuchAttribute(const std::string& name)
{
    throw CRteException(-990, "Factor Error:\nNo such attribute \"" + name + "\"", false);
}
} // namespace

void CSimpleContext::GetAttribNames(std::vector<std::string>&, bool) {}

bool CSimpleContext::SetAttribWhereDefined(const std::string& name, const std::string& value, bool report)
{
    if (!AttribExists(name, false))
    {
        if (report)
        {
            ThrowNoSuchAttribute(name);
        }
        return false;
    }
    SetAttrib(name, value, 0);
    return true;
}

bool CSimpleContext::GetAttribLogFlag(const std::string& name)
{
    ThrowNoSuchAttribute(name);
}

void CSimpleContext::SetAttribLogFlag(const std::string& name, bool)
{
    ThrowNoSuchAttribute(name);
}

bool CSimpleContext::ResolveReferences(const std::string& text, std::string& result, bool checkBalance)
{
    if (checkBalance &&
        std::count(text.begin(), text.end(), '[') != std::count(text.begin(), text.end(), ']'))
    {
        return false;
    }
    return ResolveAt(text, result, 0);
}

bool CSimpleContext::ResolveAt(const std::string& text, std::string& result, int depth)
{
    if (depth >= kMaxReferenceDepth)
    {
        return false;
    }
    size_t pos = 0;
    while (pos < text.size())
    {
        const size_t open = text.find('[', pos);
        if (open == std::string::npos)
        {
            break;
        }
        result.append(text, pos, open - pos);
        // The ']' that closes the first level matches; an unmatched '['
        // takes the rest of the text.
        size_t close = open + 1;
        for (int level = 1; close < text.size(); ++close)
        {
            if (text[close] == '[')
                ++level;
            else if (text[close] == ']' && --level == 0)
                break;
        }
        const std::string reference = text.substr(open + 1, close - open - 1);
        std::string name;
        // The inner references make the name; their failure leaves what
        // they produced, as a name that is then looked up.
        if (reference.find('[') != std::string::npos)
        {
            if (!ResolveAt(reference, name, depth + 1) && depth + 1 >= kMaxReferenceDepth)
            {
                return false;
            }
        }
        else
        {
            name = reference;
        }
        // Read into a text of its own: a context may assign rather than append.
        std::string value;
        if (!GetAttrib(name, value, 0))
        {
            return false;
        }
        result += value;
        pos = close + 1;
    }
    if (pos < text.size())
    {
        result.append(text, pos, std::string::npos);
    }
    return true;
}

bool CSimpleContext::ResolveText(const std::string& text, std::string& result, bool checkBalance)
{
    std::string resolved;
    if (!ResolveReferences(text, resolved, checkBalance))
    {
        return false;
    }
    result = std::move(resolved);
    return true;
}
