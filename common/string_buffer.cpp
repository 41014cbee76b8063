// Growable text buffer.
#include "common/string_buffer.h"

#include <algorithm>

// The step is copied before Append, so the first Reserve sizes the storage with the source's step.
CStringBuffer::CStringBuffer(const CStringBuffer& other) : m_growthStep(other.m_growthStep)
{
    Append(other.GetView());
}

void CStringBuffer::Reserve(uint32_t count)
{
    // A negative step counts as 0. With step 16: an empty buffer asked for 5 gets 16; at length
    // 14, asking for 5 gives 14 + 5 + 16 = 35.
    const uint32_t step = m_growthStep > 0 ? static_cast<uint32_t>(m_growthStep) : 0u;
    if (m_capacity == 0)
        m_capacity = std::max(step, count);
    else if (GetLength() + count > m_capacity)
        m_capacity = GetLength() + count + step;
    else
        return;
    m_text.reserve(m_capacity);
}

void CStringBuffer::Append(const char* text)
{
    if (text != nullptr)
        Append(std::string_view(text));
}

void CStringBuffer::Append(std::string_view text)
{
    Reserve(static_cast<uint32_t>(text.size()));
    m_text.append(text);
}

void CStringBuffer::AppendChar(char c)
{
    // Reserve is called only once the length has reached the recorded capacity, adding 1 plus the
    // step.
    if (GetLength() >= m_capacity)
        Reserve(1);
    m_text.push_back(c);
}

void CStringBuffer::SetChar(char c)
{
    // Empty keeps m_capacity, so the append reuses the storage.
    Empty();
    AppendChar(c);
}

void CStringBuffer::SetText(const char* text)
{
    Empty();
    Append(text);
}
