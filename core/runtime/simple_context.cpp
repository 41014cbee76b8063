#include "core/runtime/simple_context.h"

CSimpleContext::~CSimpleContext()
{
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
